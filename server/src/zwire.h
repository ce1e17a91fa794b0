// zwire: the score service's wire format. Request bodies (the encoded multipart part or a plain
// url-encoded form) become form fields, and answers become the base64 text of the encoded form.
// Pure functions only: the service, its tests, the fuzz target and the benchmark share them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr std::size_t ZWIRE_KEY_SIZE = 16;
constexpr std::size_t ZWIRE_MAX_BODY = 8192;
constexpr const char *ZWIRE_PART_NAME = "x-znet-encoded-00";
constexpr const char *ZWIRE_ANSWER_TYPE = "application/x-znet-encoded-00";

struct zwire_key {
  char bytes[ZWIRE_KEY_SIZE];
};

// Form fields by name; a later field of the same name replaces the earlier one.
using zwire_fields = std::map<std::string, std::string>;
// An answer's fields in the order they are written.
using zwire_form = std::vector<std::pair<std::string, std::string>>;

// The key the build was configured with.
zwire_key zwire_default_key();
// Exactly 16 printable ASCII characters (a trailing line end is ignored); false otherwise.
bool zwire_key_from_text(std::string_view text, zwire_key *out);

// Body encoding, in place: byte i has its two halves swapped, then is XORed with key byte i % 16.
void zwire_encode(std::string &bytes, const zwire_key &key);
// The inverse: XOR, then swap.
void zwire_decode(std::string &bytes, const zwire_key &key);

// RFC 4648 base64 with padding.
std::string zwire_base64(std::string_view bytes);
// Decoding as the game reads answers: characters outside the alphabet are skipped and decoding
// stops at the first "=" or the end.
std::string zwire_unbase64(std::string_view text);

// Each of $ & + , / : ; = ? @ %, white space and every byte outside printable ASCII becomes
// "%XX" (upper-case hex); everything else is copied.
std::string zwire_url_encode(std::string_view text);
// Every "%" followed by two hex digits becomes that byte; everything else, "+" included, stays.
std::string zwire_url_decode(std::string_view text);

// Splits at "&"; each piece holding "=" gives a name and a value, both url-decoded. Pieces
// without "=" are ignored.
void zwire_parse_form(std::string_view text, zwire_fields *out);
// name=value&... with both url-encoded.
std::string zwire_form_text(const zwire_form &form);

// The content of the one part named name of a multipart/form-data body. On failure returns false
// and sets a short reason.
bool zwire_multipart_part(std::string_view content_type, std::string_view body,
                          std::string_view name, std::string *part, std::string *error);

// A request body as the service receives it: multipart/form-data holding the encoded form in the
// part "x-znet-encoded-00", or a plain application/x-www-form-urlencoded form. On failure returns
// false and sets a short reason fit to send back.
bool zwire_decode_request(std::string_view content_type, std::string_view body, const zwire_key &key,
                          zwire_fields *out, std::string *error);

// The answer body: base64 of the encoded form text.
std::string zwire_answer_body(const zwire_form &form, const zwire_key &key);
// The inverse, as the game decodes an answer: base64, then the body decoding, then form parsing.
void zwire_read_answer(std::string_view body, const zwire_key &key, zwire_fields *out);

// A multipart/form-data body with the single part "x-znet-encoded-00" holding bytes, and its
// content type; both as the game's HTTP library sends them.
std::string zwire_multipart_body(std::string_view boundary, std::string_view bytes);
std::string zwire_multipart_type(std::string_view boundary);

// An item of a count-prefixed comma list ("3,a,b,c"), as the game reads one; false past the end.
bool zwire_list_item(std::string_view list, std::size_t index, std::string *item);
