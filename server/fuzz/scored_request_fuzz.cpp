// Fuzz target of the score service's request decoding: the input is a Content-Type line and then
// the body, decoded exactly as the service decodes a request (multipart, body decoding, form
// parsing). Decoded fields must survive being written as form text and read back, and any
// answer must read back as the game reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  static const zwire_key key = zwire_default_key();
  zwire_fields fields;
  std::string error;
  if (!zwire_decode_request(input.substr(0, line_end), input.substr(line_end + 1), key, &fields, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  zwire_form form(fields.begin(), fields.end());
  zwire_fields again;
  zwire_parse_form(zwire_form_text(form), &again);
  if (again != fields) __builtin_trap();
  zwire_fields answer;
  zwire_read_answer(zwire_answer_body(form, key), key, &answer);
  if (answer != fields) __builtin_trap();
  return 0;
}
