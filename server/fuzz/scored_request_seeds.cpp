// Writes the seed corpus of scored_request_fuzz into the folder given: requests as the game sends
// them (the encoded multipart part) and as plain forms, each a Content-Type line and the body.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zwire.h"

namespace {

// Encodes a copy of the form text in place with the default key, the same key the fuzz target
// decodes with, so the seed gets past decoding and reaches form parsing.
std::string encoded(std::string text) {
  zwire_encode(text, zwire_default_key());
  return text;
}

// Builds one fuzz input the way the target splits it: the multipart Content-Type line, a newline,
// then the body wrapping the encoded form under a fixed boundary.
std::string game(const std::string &form) {
  const std::string boundary = "------------------------a1b2c3d4e5f60718";
  return zwire_multipart_type(boundary) + "\n" + zwire_multipart_body(boundary, encoded(form));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scored_request_seeds DIR\n");
    return 2;
  }
  const std::string token = "q83vEjRWeJASNFZ4kKvN7wAAAYzhBvL0r0x2kLm4HqWZ1nJdG5Zr9Dq6k3Q8r2pHc3nQd1g";
  // The first four seeds go through game(); the rest are written by hand. They are plain forms,
  // one of them with a + for a space and a %zz escape that is not hex, then a multipart body built
  // directly under a quoted boundary, and one with a preamble and a part under another name.
  std::vector<std::string> seeds = {
      game("C=H&pn=Blue%20Sky&pl=Mars"),
      game("C=LR&pcs=12345&pts=321&Mode=T&T=" + token),
      game("C=LR&pcs=0&pts=0&Mode=M&T=" + token),
      game("C=B&T=" + token),
      "application/x-www-form-urlencoded\nC=LR&pcs=10&pts=2&Mode=0&T=" + token,
      "application/x-www-form-urlencoded; charset=utf-8\nC=H&pn=a+b&pl=%41%zz",
      "multipart/form-data; boundary=\"q\"\n--q\r\nContent-Disposition: form-data; name=\"x-znet-encoded-00\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" + encoded("C=H&pn=Ann&pl=Venus") + "\r\n--q--\r\n",
      "multipart/form-data; boundary=q\npreamble\r\n--q\r\nContent-Disposition: form-data; name=other\r\n\r\nx\r\n--q--",
  };
  std::filesystem::create_directories(argv[1]);
  for (std::size_t i = 0; i < seeds.size(); i++) {
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i + 1), std::ios::binary);
    out << seeds[i];
    if (!out) return 1;
  }
  return 0;
}
