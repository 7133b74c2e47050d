// Byte streams for HTTP bodies: readers, closers, seekers, an in-memory byte
// reader and a growable buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/core/io.h"

namespace cleanhttp {

// A source of bytes. Read fills at most `n` bytes of `buf` and gives how many
// it filled; 0 with no error is the end of the stream.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

// A stream that holds something to release.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual base::Error Close() = 0;
};

// A stream that can move its read position.
class Seeker {
 public:
  enum Whence { kStart = 0, kCurrent = 1, kEnd = 2 };
  virtual ~Seeker() = default;
  virtual base::Result<int64_t> Seek(int64_t offset, Whence whence) = 0;
};

// A stream that can tell how many bytes remain.
class LenReader {
 public:
  virtual ~LenReader() = default;
  virtual int Len() const = 0;
};

// A sink of bytes.
using Writer = base::Writer;

// A stream over bytes it holds whole that can hand the rest of them over
// at once, without a copy; the stream is at its end afterwards.
class Taker {
 public:
  virtual ~Taker() = default;
  virtual std::string TakeRest() = 0;
};

using ReaderPtr = std::shared_ptr<Reader>;

// Closes `r` when it can be closed.
base::Error CloseIfCloser(Reader* r);

// Reads `r` to its end; takes the bytes over when `r` is a Taker.
base::Result<std::string> ReadAll(Reader& r);
// Reads `r` to its end or `limit` bytes, whichever comes first.
base::Result<std::string> ReadAtMost(Reader& r, size_t limit);

// A reader over an in-memory byte string with a read position. Copies share
// the bytes and keep their own position.
class BytesReader : public Reader, public Seeker, public LenReader {
 public:
  explicit BytesReader(std::string bytes);
  explicit BytesReader(std::shared_ptr<const std::string> bytes, size_t pos = 0);
  base::Result<size_t> Read(char* buf, size_t n) override;
  base::Result<int64_t> Seek(int64_t offset, Whence whence) override;
  // Remaining bytes (0 when the position is at or past the end).
  int Len() const override;
  // The whole byte string and the position.
  const std::shared_ptr<const std::string>& bytes() const { return bytes_; }
  int64_t pos() const { return pos_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  int64_t pos_ = 0;
};

// A growable byte buffer: writes append, reads consume from the front.
class Buffer : public Reader, public Writer, public LenReader {
 public:
  Buffer() = default;
  explicit Buffer(std::string initial) : data_(std::move(initial)) {}
  base::Result<size_t> Write(std::string_view s) override {
    data_.append(s);
    return s.size();
  }
  base::Result<size_t> Read(char* buf, size_t n) override;
  int Len() const override { return static_cast<int>(data_.size() - off_); }
  // The unread bytes.
  std::string_view Bytes() const { return std::string_view(data_).substr(off_); }

 private:
  std::string data_;
  size_t off_ = 0;
};

// Wraps a reader so that closing it does nothing.
class NopCloser : public Reader, public Closer {
 public:
  explicit NopCloser(ReaderPtr r) : r_(std::move(r)) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return r_->Read(buf, n); }
  base::Error Close() override { return {}; }
  const ReaderPtr& inner() const { return r_; }

 private:
  ReaderPtr r_;
};

// The empty body: reads end at once, closing does nothing.
class EmptyBody : public Reader, public Closer, public LenReader {
 public:
  base::Result<size_t> Read(char*, size_t) override { return {0, {}}; }
  base::Error Close() override { return {}; }
  int Len() const override { return 0; }
};
// The one shared empty body value (compare by identity).
const ReaderPtr& NoBody();

}  // namespace cleanhttp
