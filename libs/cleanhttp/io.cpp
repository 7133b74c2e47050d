/*
 * Reads bodies whole or up to a bound, and supplies in-memory streams and the shared empty body.
 * Optional abilities, such as closing a stream or taking its bytes over, are found by
 * dynamic_cast, so a plain Reader works too. A count of 0 without an error ends a stream, and the
 * read loop relies on that.
 */
#include "libs/cleanhttp/io.h"

#include <algorithm>
#include <cstring>

namespace cleanhttp {

base::Error CloseIfCloser(Reader* r) {
  if (auto* c = dynamic_cast<Closer*>(r)) return c->Close();
  return {};
}

base::Result<std::string> ReadAtMost(Reader& r, size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    auto [n, err] = r.Read(buf, want);
    out.append(buf, n);
    // Bytes read before the error, or along with it, are handed back beside it.
    if (err) return {std::move(out), err};
    if (n == 0) break;
  }
  return out;
}

base::Result<std::string> ReadAll(Reader& r) {
  if (auto* t = dynamic_cast<Taker*>(&r)) return t->TakeRest();
  return ReadAtMost(r, std::string::npos);
}

BytesReader::BytesReader(std::string bytes)
    : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}

BytesReader::BytesReader(std::shared_ptr<const std::string> bytes, size_t pos)
    : bytes_(std::move(bytes)), pos_(static_cast<int64_t>(pos)) {}

base::Result<size_t> BytesReader::Read(char* buf, size_t n) {
  int64_t size = static_cast<int64_t>(bytes_->size());
  if (pos_ >= size) return 0;
  size_t k = std::min(n, static_cast<size_t>(size - pos_));
  std::memcpy(buf, bytes_->data() + pos_, k);
  pos_ += static_cast<int64_t>(k);
  return k;
}

base::Result<int64_t> BytesReader::Seek(int64_t offset, Whence whence) {
  int64_t base_pos = whence == kStart ? 0 : whence == kCurrent ? pos_ : static_cast<int64_t>(bytes_->size());
  int64_t p = base_pos + offset;
  if (p < 0) return {0, base::Error::New("bytes.Reader.Seek: negative position")};
  // A position past the end is allowed: Read then gives 0 bytes and Len gives 0.
  pos_ = p;
  return p;
}

int BytesReader::Len() const {
  int64_t size = static_cast<int64_t>(bytes_->size());
  return pos_ >= size ? 0 : static_cast<int>(size - pos_);
}

base::Result<size_t> Buffer::Read(char* buf, size_t n) {
  size_t k = std::min(n, data_.size() - off_);
  std::memcpy(buf, data_.data() + off_, k);
  off_ += k;
  // Once everything is read the storage is emptied, so later writes do not pile up behind consumed
  // bytes.
  if (off_ == data_.size()) {
    data_.clear();
    off_ = 0;
  }
  return k;
}

const ReaderPtr& NoBody() {
  static const ReaderPtr empty = std::make_shared<EmptyBody>();
  return empty;
}

}  // namespace cleanhttp
