// Fuzz target: the index reader, over the input as it is and with its
// checksum made anew (SHA-1, then SHA-256), so that mutations reach the
// entries and extensions behind the checksum. A split index finds its
// shared part in the corpus folder. What the reader gives must hold
// together: a refusal is ErrIndexRefused, a view is in path order and
// finds each of its own paths.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/driver/driver.h"
#include "util/git/index_view.h"

namespace {

void Check(std::string_view data) {
  auto [view, err] = git::IndexView::Parse(data, ZN_INDEX_CORPUS);
  if (err) {
    if (!base::Is(err, git::ErrIndexRefused)) std::abort();
    if (view.size() != 0) std::abort();
    return;
  }
  for (size_t i = 0; i < view.size(); ++i) {
    if (i > 0 && view.Path(i - 1) > view.Path(i)) std::abort();
    if (!view.HoldsBelow(view.Path(i)) || !view.HoldsBelow(view.Path(i), true)) std::abort();
  }
  (void)view.Gitlinks();
}

std::string Summed(std::string_view data, const EVP_MD* md, size_t hash) {
  std::string out(data);
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(out.data(), out.size() - hash, sum, &size, md, nullptr) != 1) std::abort();
  out.replace(out.size() - hash, hash, reinterpret_cast<const char*>(sum), hash);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input);
  if (size >= 32) Check(Summed(input, EVP_sha1(), 20));
  if (size >= 44) Check(Summed(input, EVP_sha256(), 32));
  return 0;
}

// The file's signature and versions, the extensions' names, flags and
// lengths that say much.
std::vector<std::string> FuzzDictionary() {
  using namespace std::string_literals;
  // One table, read across.
  // clang-format off
  return {"DIRC"s,         "\0\0\0\2"s,        "\0\0\0\3"s,   "\0\0\0\4"s,   "link"s,   "sdir"s,      "TREE"s,
          "REUC"s,         "UNTR"s,            "FSMN"s,       "EOIE"s,       "IEOT"s,   "abcd"s,      "\x0f\xff"s,
          "\x4f\xff"s,     "\x30\x00"s,        "\x60\x00"s,   "\x80\x00"s,   "\xff\xff\xff\xff"s,     "\0\0\0\0"s,
          "\0\0\x81\xa4"s, "\0\0\xe0\0"s,      "\0\0\x40\0"s, "\x7f"s,       "\x80\x7f"s, "/"s,       "\0"s};
  // clang-format on
}
