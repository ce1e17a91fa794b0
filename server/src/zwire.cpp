// zwire: the score service's wire format: body encoding, base64, url encoding, form text and the
// multipart/form-data body that carries an encoded form.
#include "zwire.h"

#include <cstring>

namespace {

// The standard base64 alphabet with '+' and '/', used by zwire_base64. base64_value below is its
// inverse.
const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of one hex digit in either case, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives -1 for '=', line ends and anything else outside the alphabet; zwire_unbase64 skips those.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool needs_escape(unsigned char c) {
  // Control bytes, space, DEL and every byte from 0x80 up are escaped, as are the listed
  // delimiters, so a name or value holding '&' or '=' survives zwire_parse_form. Testing c <= 0x20
  // first matters: strchr with 0 would match the string's terminator.
  if (c <= 0x20 || c >= 0x7f) return true;
  return std::strchr("$&+,/:;=?@%", c) != nullptr;
}

// Lowers ASCII letters only, regardless of locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_text_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Trims only spaces and tabs; header lines have already been split at CRLF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The media type of a Content-Type value, without its parameters.
std::string_view media_type(std::string_view content_type) {
  // Everything before the first ';', trimmed. With no ';', find gives npos and substr takes the
  // whole value.
  return trim(content_type.substr(0, content_type.find(';')));
}

// The value of parameter name in a header value such as `form-data; name="x"`, unquoted.
bool header_param(std::string_view value, std::string_view name, std::string *out) {
  // Starts after the first ';', skipping the media type. Names match without regard to case, and
  // the first match wins.
  std::size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = value.substr(pos + 1);
    std::size_t end = rest.find(';');
    std::string_view piece = trim(rest.substr(0, end));
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && same_text_nocase(trim(piece.substr(0, eq)), name)) {
      std::string_view v = trim(piece.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      out->assign(v);
      return true;
    }
    // pos moves to the ';' that ended this piece, or to npos to stop. Example: in `form-data; a=1;
    // name="x"`, pos goes from 9 to 14.
    pos = end == std::string_view::npos ? end : pos + 1 + end;
  }
  return false;
}

// The name of a part from its header block, or false when it has no form-data disposition.
bool part_name(std::string_view headers, std::string *name) {
  // Only the first Content-Disposition line decides the result. If its type is not form-data, it
  // has no name parameter, or the line is missing, the function gives false.
  while (!headers.empty()) {
    std::size_t end = headers.find("\r\n");
    std::string_view line = headers.substr(0, end);
    // The last line may lack a trailing CRLF and is still read.
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!same_text_nocase(trim(line.substr(0, colon)), "content-disposition")) continue;
    std::string_view value = trim(line.substr(colon + 1));
    if (!same_text_nocase(media_type(value), "form-data")) return false;
    return header_param(value, "name", name);
  }
  return false;
}

bool fail(std::string *error, const char *reason) {
  // error may be null, and it is then left alone.
  if (error) *error = reason;
  return false;
}

// Form text is printable ASCII apart from bytes of names in other scripts: a body full of control
// bytes was encoded with another key or is no form at all.
bool plausible_form_text(std::string_view text) {
  // Bytes from 0x80 up pass, for UTF-8 names. Tab, CR, LF and every other control byte reject the
  // body.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

zwire_key zwire_default_key() {
  zwire_key key;
  // Copies the built-in key; zwire_key_from_text gives another.
  std::memcpy(key.bytes, TAVRO_SCORE_KEY, ZWIRE_KEY_SIZE);
  return key;
}

bool zwire_key_from_text(std::string_view text, zwire_key *out) {
  // One LF and then one CR are removed, so both "key\n" and "key\r\n" work. What remains must be
  // exactly ZWIRE_KEY_SIZE printable ASCII bytes.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() != ZWIRE_KEY_SIZE) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f) return false;
  std::memcpy(out->bytes, text.data(), ZWIRE_KEY_SIZE);
  return true;
}

void zwire_encode(std::string &bytes, const zwire_key &key) {
  for (std::size_t i = 0; i < bytes.size(); i++) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // Swaps the byte's two nibbles, then XORs it with the key byte at its position modulo the key
    // size. Example: 0x4A becomes 0xA4, and with key byte 0x0F it becomes 0xAB.
    b = static_cast<unsigned char>((b << 4) | (b >> 4));
    bytes[i] = static_cast<char>(b ^ static_cast<unsigned char>(key.bytes[i % ZWIRE_KEY_SIZE]));
  }
}

void zwire_decode(std::string &bytes, const zwire_key &key) {
  for (std::size_t i = 0; i < bytes.size(); i++) {
    // Undoes zwire_encode in reverse order, XOR first and nibble swap second, so decoding with the
    // same key restores the input.
    auto b = static_cast<unsigned char>(bytes[i] ^ key.bytes[i % ZWIRE_KEY_SIZE]);
    bytes[i] = static_cast<char>((b << 4) | (b >> 4));
  }
}

std::string zwire_base64(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes, counting padding.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += BASE64_ALPHABET[v >> 18];
    out += BASE64_ALPHABET[(v >> 12) & 63];
    out += BASE64_ALPHABET[(v >> 6) & 63];
    out += BASE64_ALPHABET[v & 63];
  }
  // One leftover byte gives two characters plus "==", and two give three plus "=". Example: "M"
  // (0x4D) becomes "TQ==".
  std::size_t left = bytes.size() - i;
  if (left == 0) return out;
  unsigned v = (unsigned char)bytes[i] << 16;
  if (left == 2) v |= (unsigned char)bytes[i + 1] << 8;
  out += BASE64_ALPHABET[v >> 18];
  out += BASE64_ALPHABET[(v >> 12) & 63];
  out += left == 2 ? BASE64_ALPHABET[(v >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::string zwire_unbase64(std::string_view text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    // Decoding stops at the first '=', and characters outside the alphabet are skipped. Leftover
    // bits that do not fill a byte are dropped. Only the low bits of acc are read, so older bits
    // shifted out do not matter.
    if (c == '=') break;
    int v = base64_value(c);
    if (v < 0) continue;
    acc = (acc << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string zwire_url_encode(std::string_view text) {
  // Escapes use upper-case hex, and a space becomes "%20" rather than '+'.
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (!needs_escape(c)) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

std::string zwire_url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); i++) {
    // '+' gets no special meaning, matching zwire_url_encode, which writes spaces as %20.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Splits at '&' and then at the first '=', so "k=x=y" gives k = "x=y". A piece with no '=' is
// dropped, and a later duplicate name overwrites the earlier one: "a=1&b&a=2" leaves a=2. out is
// not cleared first.
void zwire_parse_form(std::string_view text, zwire_fields *out) {
  while (true) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos)
      (*out)[zwire_url_decode(piece.substr(0, eq))] = zwire_url_decode(piece.substr(eq + 1));
    if (amp == std::string_view::npos) return;
    text.remove_prefix(amp + 1);
  }
}

// Joins the fields as name=value with '&' in the form's iteration order. An empty form gives an
// empty string.
std::string zwire_form_text(const zwire_form &form) {
  std::string out;
  for (const auto &[name, value] : form) {
    if (!out.empty()) out += '&';
    out += zwire_url_encode(name);
    out += '=';
    out += zwire_url_encode(value);
  }
  return out;
}

bool zwire_multipart_part(std::string_view content_type, std::string_view body,
                          std::string_view name, std::string *part, std::string *error) {
  std::string boundary;
  // The boundary must be 1 to 70 characters long.
  if (!header_param(content_type, "boundary", &boundary) || boundary.empty() || boundary.size() > 70)
    return fail(error, "multipart body without a boundary");
  // Every delimiter follows a line end; the first may open the body.
  const std::string delimiter = "\r\n--" + boundary;
  std::string_view rest = body;
  // The body may open directly with "--boundary" and no CRLF before it. Otherwise the first
  // "\r\n--boundary" is searched for, which skips any preamble.
  if (rest.substr(0, delimiter.size() - 2) == std::string_view(delimiter).substr(2)) {
    rest.remove_prefix(delimiter.size() - 2);
  } else {
    std::size_t first = rest.find(delimiter);
    if (first == std::string_view::npos) return fail(error, "malformed multipart body");
    rest.remove_prefix(first + delimiter.size());
  }
  int found = 0;
  while (true) {
    // After each delimiter, "--" ends the body and anything after it is ignored. Otherwise
    // optional spaces or tabs and then a CRLF must follow.
    if (rest.substr(0, 2) == "--") break;  // the closing delimiter
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.substr(0, 2) != "\r\n") return fail(error, "malformed multipart body");
    rest.remove_prefix(2);
    std::size_t header_end = rest.find("\r\n\r\n");
    std::size_t content_start = 0;
    std::string_view headers;
    // A CRLF right after the delimiter line's CRLF means the part has no headers.
    if (rest.substr(0, 2) == "\r\n") {
      content_start = 2;  // a part without headers
    } else if (header_end != std::string_view::npos) {
      headers = rest.substr(0, header_end);
      content_start = header_end + 4;
    } else {
      return fail(error, "malformed multipart body");
    }
    // The content ends at the next "\r\n--boundary"; that CRLF belongs to the delimiter, not to
    // the content.
    std::size_t content_end = rest.find(delimiter, content_start);
    if (content_end == std::string_view::npos) return fail(error, "malformed multipart body");
    std::string this_name;
    // Every part must carry the expected name. A part without headers has no name, so it fails
    // here.
    if (!part_name(headers, &this_name) || this_name != name)
      return fail(error, "unexpected multipart part");
    if (++found > 1) return fail(error, "repeated multipart part");
    part->assign(rest.substr(content_start, content_end - content_start));
    // Skips past the delimiter, so the next loop round sees "--" or the CRLF of the next part.
    rest.remove_prefix(content_end + delimiter.size());
  }
  if (found == 0) return fail(error, "multipart body without the encoded part");
  return true;
}

bool zwire_decode_request(std::string_view content_type, std::string_view body, const zwire_key &key,
                          zwire_fields *out, std::string *error) {
  // Only a multipart body is decoded with key; a urlencoded body is used as plain text. Both kinds
  // then pass the same emptiness and plausibility checks before fields are added to out.
  std::string_view type = media_type(content_type);
  std::string text;
  if (same_text_nocase(type, "multipart/form-data")) {
    if (!zwire_multipart_part(content_type, body, ZWIRE_PART_NAME, &text, error)) return false;
    zwire_decode(text, key);
  } else if (same_text_nocase(type, "application/x-www-form-urlencoded")) {
    text.assign(body);
  } else if (type.empty()) {
    return fail(error, "missing content type");
  } else {
    return fail(error, "unsupported content type");
  }
  if (text.empty()) return fail(error, "empty form");
  // Catches bodies decoded with the wrong key, or not forms at all, whenever control bytes result.
  if (!plausible_form_text(text)) return fail(error, "undecodable body (wrong key?)");
  zwire_parse_form(text, out);
  return true;
}

std::string zwire_answer_body(const zwire_form &form, const zwire_key &key) {
  std::string text = zwire_form_text(form);
  zwire_encode(text, key);
  // The encoded bytes go out as base64, so the body is ASCII. zwire_read_answer reverses the
  // steps.
  return zwire_base64(text);
}

void zwire_read_answer(std::string_view body, const zwire_key &key, zwire_fields *out) {
  std::string text = zwire_unbase64(body);
  zwire_decode(text, key);
  // Nothing is checked here: with a wrong key, the parse keeps whatever pieces happen to contain
  // '='.
  zwire_parse_form(text, out);
}

// Builds a body with exactly one part named ZWIRE_PART_NAME, which is the shape
// zwire_multipart_part accepts. If the boundary occurs inside bytes, the parser would cut the
// content there.
std::string zwire_multipart_body(std::string_view boundary, std::string_view bytes) {
  std::string out;
  out += "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"";
  out += ZWIRE_PART_NAME;
  out += "\"\r\n\r\n";
  out += bytes;
  out += "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

std::string zwire_multipart_type(std::string_view boundary) {
  // The matching Content-Type, from which zwire_multipart_part reads the boundary.
  return "multipart/form-data; boundary=" + std::string(boundary);
}

bool zwire_list_item(std::string_view list, std::size_t index, std::string *item) {
  // Skips index + 1 commas and returns the text up to the next comma or the end. Example: for
  // "a,b,c", index 0 gives "b", 1 gives "c", and 2 gives false.
  for (std::size_t i = 0; i <= index; i++) {
    std::size_t comma = list.find(',');
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
  item->assign(list.substr(0, list.find(',')));
  return true;
}
