# Merges the catalogs' translations into a desktop entry or an AppStream metainfo file with gettext's
# msgfmt: every language named in PO_DIR/LINGUAS adds its Name[xx]=, GenericName[xx]=, Comment[xx]=
# and Keywords[xx]= lines, or its xml:lang="xx" name, summary and description paragraphs, beside
# the English ones. With no language listed the file comes out as its template, byte for byte.
#   cmake -DMSGFMT=msgfmt -DKIND=desktop|metainfo -DTEMPLATE=in -DPO_DIR=po -DOUT=out -P translate.cmake
foreach(var MSGFMT KIND TEMPLATE PO_DIR OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "translate.cmake: ${var} is not given")
  endif()
endforeach()
if(KIND STREQUAL "desktop")
  set(mode --desktop)
elseif(KIND STREQUAL "metainfo")
  # The rules of what is translated in a metainfo file are AppStream's ITS rules, named MetaInfo.
  set(mode --xml -L MetaInfo)
else()
  message(FATAL_ERROR "translate.cmake: KIND is desktop or metainfo, not \"${KIND}\"")
endif()
# Written beside and renamed, so a failed merge leaves no half file that looks built.
execute_process(COMMAND ${MSGFMT} ${mode} --template=${TEMPLATE} -d ${PO_DIR} -o ${OUT}.part
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "msgfmt could not merge the translations into ${TEMPLATE}:\n${errors}")
endif()
file(RENAME ${OUT}.part ${OUT})
