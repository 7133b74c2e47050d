/*
 * Exercises the HTTP client from the outside: apart from the table of proxy choices, the tests run
 * Client::Do against servers in the same process and check the answer, the error text and the
 * TransportFailure kind. LoopbackServer speaks proper HTTP through httplib handlers, while
 * RawServer writes bytes by hand where an answer has to be broken, oversized or cut off. Handlers
 * run on other threads than the test, so what they record is shared through a mutex or an atomic.
 * Many tests walk a table of cases, each with its expected text or outcome, and name the case in
 * the failure message. Error texts are largely compared in full, so rewording one in the client
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/sync/context.h"
#include "libs/base/sync/sync.h"
#include "libs/base/sync/timer.h"
#include "libs/cleanhttp/cleanhttp.h"
#include "libs/cleanhttp/testing/loopback_server.h"

namespace cleanhttp {
namespace {

using base::ScopedEnv;
using testing::LoopbackServer;
using testing::RefusedPort;

// Builds a request for a test. A URL or method that is refused is recorded with ADD_FAILURE, since
// the fatal ASSERT macros cannot be used in a function that returns a value; the test then goes on
// with whatever was returned.
std::shared_ptr<Request> Req(const std::string& method, const std::string& url, ReaderPtr body = nullptr,
                             const base::Context& ctx = base::Background()) {
  auto [r, err] = NewRequestWithContext(ctx, method, url, std::move(body));
  if (err) ADD_FAILURE() << err.Message();
  return r;
}

// Drains the body and drops any read error, so a failed read shows up only as text that differs
// from what the test expects.
std::string BodyOf(const Response& resp) { return ReadAll(*resp.body).value; }

// Writes all of `s` unless the peer has gone; no SIGPIPE when it has.
void SendAll(int fd, std::string_view s) {
  // send may take only part of the data, so the loop goes on with the rest until nothing is left.
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    // Giving up without a report is intended: the client hangs up early on answers it refuses, and
    // the test judges the client's error, not the server's.
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

TEST(TransportTest, ExchangeCarriesMethodHeadersAndBody) {
  // The handler folds the request into one string with a label before each part, so that an absent
  // header shows as an empty value and a single comparison covers them all.
  LoopbackServer s;
  std::mutex mu;
  std::string seen;
  s.server().Post("/echo", [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    seen = r.method + " ct=" + r.get_header_value("Content-Type") + " accept=" + r.get_header_value("Accept") +
           " x=" + r.get_header_value("X-Test") + " body=" + r.body;
    w.status = 201;
    w.set_header("X-Reply", "yes");
    w.set_content("made", "text/plain");
  });
  s.Start();
  auto client = DefaultPooledClient();
  auto req = Req("POST", s.URL("/echo"), std::make_shared<BytesReader>(std::string("payload")));
  // The name is set in lower case and read by the handler as X-Test; the reply header is checked
  // the other way round. Header names match without regard to case.
  req->header.Set("x-test", "1");
  auto [resp, err] = client->Do(*req);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp->status_code, 201);
  EXPECT_EQ(resp->status, "201 Created");
  EXPECT_EQ(resp->header.Get("x-reply"), "yes");
  EXPECT_EQ(BodyOf(*resp), "made");
  std::lock_guard lock(mu);
  // libcurl's own Accept and Content-Type are not added.
  EXPECT_EQ(seen, "POST ct= accept= x=1 body=payload");
}

TEST(TransportTest, ConnectionsArePooledUntilClosedIdle) {
  LoopbackServer s;
  // The client's port as the server sees it identifies the connection: the same port on two
  // requests means the connection was reused, another port means a new one was opened.
  s.server().Get("/port", [](const httplib::Request& r, httplib::Response& w) {
    w.set_content(std::to_string(r.remote_port), "text/plain");
  });
  s.Start();
  auto transport = DefaultPooledTransport();
  Client client(transport);
  // Makes one exchange and returns the port as text. Failure is recorded but does not stop the
  // test, because a lambda returning a string cannot use the fatal macros.
  auto port = [&] {
    auto [resp, err] = client.Do(*Req("GET", s.URL("/port")));
    EXPECT_FALSE(err) << err.Message();
    return resp ? BodyOf(*resp) : "";
  };
  std::string first = port();
  // Reuse needs the first exchange to have handed its connection back to the pool by the time Do
  // is called again.
  EXPECT_EQ(port(), first);
  // With the idle connection closed, the next request has to dial, which shows as a different
  // port.
  client.CloseIdleConnections();
  EXPECT_NE(port(), first);
  // Transports made separately share no connections.
  Client other(DefaultPooledTransport());
  auto [resp, err] = other.Do(*Req("GET", s.URL("/port")));
  ASSERT_FALSE(err);
  EXPECT_NE(BodyOf(*resp), first);
}

TEST(TransportTest, OneTransportServesManyThreads) {
  LoopbackServer s;
  // Echoes the number in the path, so each answer can be matched with the request that asked for
  // it.
  s.server().Get(R"(/n/(\d+))", [](const httplib::Request& r, httplib::Response& w) {
    w.set_content(r.matches[1].str(), "text/plain");
  });
  s.Start();
  auto client = DefaultPooledClient();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Distinct for each request, as i stays below 10: thread 3 at step 4 asks for 34. An
        // answer delivered to the wrong thread would therefore not match.
        std::string n = std::to_string(t * 10 + i);
        auto [resp, err] = client->Do(*Req("GET", s.URL("/n/" + n)));
        // Threads count successes instead of asserting, and the total is judged once they are
        // joined.
        if (!err && BodyOf(*resp) == n) ++good;
        // Drops idle connections while other threads may be in the middle of an exchange; those
        // must still finish properly.
        if (i == 2) client->CloseIdleConnections();
      }
    });
  }
  for (auto& th : threads) th.join();
  // 6 threads with 5 requests each.
  EXPECT_EQ(good.load(), 30);
}

TEST(TransportTest, GzipIsDecodedTransparently) {
  LoopbackServer s;
  // Long and repetitive, so that compressing it is worthwhile for the server.
  std::string big(5000, 'z');
  s.server().Get("/z", [&](const httplib::Request&, httplib::Response& w) { w.set_content(big, "text/plain"); });
  s.Start();
  auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/z")));
  ASSERT_FALSE(err) << err.Message();
  // Without this check the test would also pass on an answer sent plain. The flag shows that the
  // body came compressed and was decoded on the way.
  EXPECT_TRUE(resp->uncompressed);
  // The header is removed along with the coding, since a caller who still saw it might try to
  // decode the body a second time.
  EXPECT_EQ(resp->header.Get("Content-Encoding"), "");
  EXPECT_EQ(BodyOf(*resp), big);
}

// A body is whole only when its framing and, compressed, its stream end
// properly. One that stops short fails as a cut connection does; one whose
// gzip coding does not decode says so, with its own kind, so that nobody
// looks for the fault in the network.
TEST(TransportTest, BodiesThatFailSayWhy) {
  std::string text;
  // The multiplication scatters the numbers (1 gives 7919, 2 gives 15838 % 10007 = 5831), so the
  // text does not compress to almost nothing and half of the stream is a real cut in the data.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  const std::string gz = testing::Gzip(text);
  ASSERT_GT(gz.size(), 100u);
  // A gzip member ends in 8 bytes: a 4-byte CRC-32 of the unpacked data, then 4 bytes with its
  // length. Keeping the two apart lets the cases damage one and leave the other right.
  const std::string member = gz.substr(0, gz.size() - 8);  // without its trailer
  const std::string crc = gz.substr(gz.size() - 8, 4), length = gz.substr(gz.size() - 4);
  std::string zlib_stream(compressBound(text.size()), '\0');
  // compress takes the room available through this variable and puts the size written into it,
  // hence the resize afterwards.
  uLongf zlib_size = zlib_stream.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlib_stream.data()), &zlib_size,
                     reinterpret_cast<const Bytef*>(text.data()), text.size()),
            Z_OK);
  zlib_stream.resize(zlib_size);
  // The first block of the stream marked with the reserved block type.
  std::string bad_block = gz;
  // A gzip header without optional fields is 10 bytes long, so byte 10 is the first of the deflate
  // data. Its lowest bit marks the last block and the next two give the block type; setting both
  // with 0x06 makes type 3, which deflate reserves, whatever the type was before.
  bad_block[10] = static_cast<char>(bad_block[10] | 0x06);
  // Works on its own copy and changes one bit of the first byte, so the result is sure to differ
  // from the input.
  auto flipped = [](std::string s) {
    s[0] = static_cast<char>(s[0] ^ 0x01);
    return s;
  };

  const std::string kCut = "unexpected EOF";
  struct Case {
    const char* name;
    std::string body;    // what the server sends
    std::string length;  // its Content-Length, or chunked when empty
    // Whether the answer is labelled with Content-Encoding: gzip, which is independent of what the
    // body really holds.
    bool gzip;
    std::string want;  // the cause named
    TransportFailure kind;
  };
  // A stream that merely ends early counts as cut and gets kOther, even when the HTTP framing is
  // complete. Bytes that contradict the gzip format, including a single newline after the trailer,
  // get kBadEncoding.
  const Case cases[] = {
      {"gzip stream cut part-way, framing whole", gz.substr(0, gz.size() / 2), "", true, kCut,
       TransportFailure::kOther},
      {"gzip stream without its trailer", member, std::to_string(member.size()), true, kCut, TransportFailure::kOther},
      {"gzip body shorter than its length", gz.substr(0, gz.size() / 2), std::to_string(gz.size()), true, kCut,
       TransportFailure::kOther},
      {"plain body shorter than its length", "short", "100", false, kCut, TransportFailure::kOther},
      {"gzip trailer with a wrong checksum", member + flipped(crc) + length, "", true,
       "invalid gzip data: checksum mismatch", TransportFailure::kBadEncoding},
      {"gzip trailer with a wrong length", member + crc + flipped(length), "", true,
       "invalid gzip data: length mismatch", TransportFailure::kBadEncoding},
      {"gzip stream with bytes after it", gz + "<html>", "", true,
       "invalid gzip data: bytes after the end of the compressed stream", TransportFailure::kBadEncoding},
      {"gzip stream with one byte after it", gz + "\n", std::to_string(gz.size() + 1), true,
       "invalid gzip data: bytes after the end of the compressed stream", TransportFailure::kBadEncoding},
      {"plain body labelled gzip", text, std::to_string(text.size()), true,
       "invalid gzip data: the body does not start with a gzip header", TransportFailure::kBadEncoding},
      {"zlib stream labelled gzip", zlib_stream, "", true,
       "invalid gzip data: the body does not start with a gzip header", TransportFailure::kBadEncoding},
      {"damaged compressed data", bad_block, "", true, "invalid gzip data: invalid block type",
       TransportFailure::kBadEncoding},
  };
  for (const auto& c : cases) {
    testing::RawServer s([&](int fd) {
      if (!testing::RawServer::ReadRequest(fd)) return;
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (c.gzip) head += "Content-Encoding: gzip\r\n";
      if (c.length.empty()) {
        char size[32];
        // The body goes out as one chunk with its size in hexadecimal, followed by the empty chunk
        // that ends it. The framing is thus complete, and a failure can come only from the gzip
        // stream inside.
        std::snprintf(size, sizeof size, "%zx", c.body.size());
        testing::RawServer::Write(fd, head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + c.body +
                                          "\r\n0\r\n\r\n");
      } else {
        // The announced length is the case's own and may exceed what follows: the plain case
        // promises 100 bytes and sends 5, and the closing connection then cuts it short.
        testing::RawServer::Write(fd, head + "Content-Length: " + c.length + "\r\n\r\n" + c.body);
      }
    });
    auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/cut")));
    // Do itself has to fail. A caller is not handed a response whose body turns out to be broken
    // only when it is read.
    ASSERT_TRUE(err) << c.name << " gave " << (resp ? BodyOf(*resp).size() : 0) << " bytes";
    EXPECT_EQ(err.Message(), "Get \"" + s.URL("/cut") + "\": " + c.want) << c.name;
    EXPECT_EQ(TransportFailureOf(err), c.kind) << c.name;
  }
  // The whole stream still reads, and so do several members in a row.
  for (const std::string& body : {gz, gz + gz}) {
    testing::RawServer whole([&](int fd) {
      if (!testing::RawServer::ReadRequest(fd)) return;
      testing::RawServer::Write(fd,
                                "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Encoding: gzip\r\n"
                                "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", whole.URL("/whole")));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(BodyOf(*resp), body.size() == gz.size() ? text : text + text);
  }
}

// A header line of `bytes` bytes, its CRLF included.
std::string LineOf(size_t bytes) { return "X-Big: " + std::string(bytes - 9, 'a') + "\r\n"; }

// A header that would not end, in one line or in many, fails with its own
// text, not as an exhausted memory; and is not tried again. A line one byte
// short of the bound still reads.
TEST(TransportTest, HeadersPastTheLimitFail) {
  // The head of each case is placed between a fixed first part and a valid Content-Length and
  // body, so its size is the only thing wrong with the answer.
  struct Case {
    const char* name;
    std::string head;  // the header lines after the status line
    std::string want;
  };
  const Case cases[] = {
      {"one line of 10 MB", "X-Big: " + std::string(10 << 20, 'a') + "\r\n",
       "answer header too large: a line of 100 KiB or more"},
      {"one line of exactly 100 KiB, its CRLF included", LineOf(100 << 10),
       "answer header too large: a line of 100 KiB or more"},
      {"many lines, 2 MB in all",
       [] {
         std::string h;
         // Each line stays below the bound of 102400 bytes for a single line, so the total must
         // trip: three lines already pass 128 KiB, which is 131072 bytes.
         for (int i = 0; i < 40; ++i) h += "X-Line-" + std::to_string(i) + ": " + std::string(50000, 'b') + "\r\n";
         return h;
       }(),
       "answer header too large: more than 128 KiB"},
      {"many short lines",
       [] {
         std::string h;
         // Lines of 13 to 17 bytes, about 329000 bytes together. They show that the total is
         // counted over short lines as well.
         for (int i = 0; i < 20000; ++i) h += "X-Line-" + std::to_string(i) + ": b\r\n";
         return h;
       }(),
       "answer header too large: more than 128 KiB"},
      {"lines of nearly libcurl's bound each",
       [] {
         std::string h;
         // Values of 100000 bytes keep each line just below 102400, and the second line takes the
         // total past 131072.
         for (int i = 0; i < 4; ++i) h += "X-Line-" + std::to_string(i) + ": " + std::string(100000, 'b') + "\r\n";
         return h;
       }(),
       "answer header too large: more than 128 KiB"},
  };
  for (const auto& c : cases) {
    testing::RawServer s([&](int fd) {
      if (!testing::RawServer::ReadRequest(fd)) return;
      // The client may hang up while the head is still being sent, which SendAll puts up with.
      SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n" + c.head + "Content-Length: 2\r\n\r\nok");
    });
    auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/head")));
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), "Get \"" + s.URL("/head") + "\": " + c.want) << c.name;
    EXPECT_EQ(TransportFailureOf(err), TransportFailure::kTooLarge) << c.name;
  }
  testing::RawServer s([&](int fd) {
    if (!testing::RawServer::ReadRequest(fd)) return;
    // The line is 102400 - 1 = 102399 bytes. LineOf subtracts 9 for the 7 characters of the name,
    // colon and space and the 2 of the CRLF.
    SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n" + LineOf((100 << 10) - 1) + "Content-Length: 2\r\n\r\nok");
  });
  auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/head")));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(BodyOf(*resp), "ok");
}

// The process's peak resident memory so far.
int64_t PeakRSSBytes() {
  // Linux reports ru_maxrss in units of 1024 bytes. The figure is a high-water mark for the whole
  // process and does not go down when memory is freed.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<int64_t>(u.ru_maxrss) * 1024;
}

// The body is kept only up to the limit, counted as it is decoded: a small
// gzip stream that unpacks far beyond it, or a plain body past it, fails
// with its own kind (not retried, see the retry policy) once the limit is
// passed, and memory stays bounded. The limit is the transport's unless the
// request sets its own.
TEST(TransportTest, AnswersPastTheLimitFail) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  const std::string one_mib_zeros = testing::Gzip(std::string(kMiB, '\0'));
  // 1024 gzip members of a mebibyte of zeros each: about 1 MB that unpacks
  // to 1 GiB.
  std::string bomb;
  // Repeating one compressed member is far cheaper than compressing a gibibyte, and readers have
  // to accept members in a row anyway.
  for (int i = 0; i < 1024; ++i) bomb += one_mib_zeros;
  // Keeps the transfer itself far below the 64 MiB limit, so that case can fail only on the
  // unpacked size.
  ASSERT_LT(bomb.size(), size_t{2} << 20);

  struct Case {
    const char* name;
    std::string body;  // what the server sends
    bool gzip;
    bool chunked;  // else with its Content-Length
    // 0 leaves the transport's default in place.
    int64_t transport_limit;
    int64_t request_limit;  // 0: the transport's
    std::string too_large;  // the limit named, or empty when the answer is kept
    // Compared only when the answer is kept; cases that expect a failure put 0 here.
    size_t want_size;
  };
  // The limit is inclusive: 1048576 bytes are kept under a limit of 1 MiB and 1048577 are refused,
  // whether the size is announced, chunked or reached by unpacking. A limit that is a whole number
  // of MiB is named as such, while 999 is named in bytes.
  const Case cases[] = {
      {"plain, exactly the limit", std::string(kMiB, 'a'), false, false, kMiB, 0, "", kMiB},
      {"plain, a byte past, announced", std::string(kMiB + 1, 'a'), false, false, kMiB, 0, "1 MiB", 0},
      {"plain, a byte past, chunked", std::string(kMiB + 1, 'a'), false, true, kMiB, 0, "1 MiB", 0},
      {"gzip, unpacking to exactly the limit", one_mib_zeros, true, false, kMiB, 0, "", kMiB},
      {"gzip, unpacking a byte past", testing::Gzip(std::string(kMiB + 1, '\0')), true, true, kMiB, 0, "1 MiB", 0},
      {"odd limit named in bytes", std::string(1000, 'a'), false, false, 999, 0, "999 bytes", 0},
      {"the request's own limit above the transport's", std::string(3 * kMiB, 'a'), false, true, kMiB, 4 * kMiB, "",
       3 * kMiB},
      {"the request's own limit below the transport's", std::string(3 * kMiB, 'a'), false, true, 0, 2 * kMiB, "2 MiB",
       0},
      {"1 MB of gzip unpacking to 1 GiB, default limit", bomb, true, false, 0, 0, "64 MiB", 0},
  };
  for (const auto& c : cases) {
    testing::RawServer s([&](int fd) {
      if (!testing::RawServer::ReadRequest(fd)) return;
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (c.gzip) head += "Content-Encoding: gzip\r\n";
      if (!c.chunked) {
        SendAll(fd, head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n");
        SendAll(fd, c.body);
        return;
      }
      SendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
      // Sends pieces of at most 64 KiB, so the client cannot learn the total in advance. A body of
      // 1 MiB and one byte makes 16 full chunks, each announced as 10000 in hexadecimal, and a
      // last one of a single byte.
      for (size_t off = 0; off < c.body.size(); off += 65536) {
        std::string_view piece = std::string_view(c.body).substr(off, 65536);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        SendAll(fd, size);
        SendAll(fd, piece);
        SendAll(fd, "\r\n");
      }
      SendAll(fd, "0\r\n\r\n");
    });
    TransportSettings settings;
    if (c.transport_limit > 0) settings.max_body = c.transport_limit;
    Client client(NewPooledTransport(settings));
    auto req = Req("GET", s.URL("/big"));
    req->max_body = c.request_limit;
    // Taken for each case, after the body to send has been built, so that the test's own data is
    // not counted as growth. The server runs in this process too, and what it uses while sending
    // is included.
    const int64_t peak_before = PeakRSSBytes();
    auto [resp, err] = client.Do(*req);
    if (c.too_large.empty()) {
      ASSERT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_EQ(BodyOf(*resp).size(), c.want_size) << c.name;
      continue;
    }
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(resp, nullptr) << c.name;
    EXPECT_EQ(err.Message(), "Get \"" + s.URL("/big") + "\": answer too large: more than " + c.too_large) << c.name;
    EXPECT_EQ(TransportFailureOf(err), TransportFailure::kTooLarge) << c.name;
    // Held whole, the gigabyte would take the peak past a gigabyte.
    EXPECT_LT(PeakRSSBytes() - peak_before, 400 * kMiB) << c.name;
  }
}

// A server that closes the connection without a word gives one text, for a
// fresh connection and for a reused one that a body cannot be sent again on.
TEST(TransportTest, ConnectionClosedWithoutAnswer) {
  const std::string kClosed = "the server closed the connection without sending a response";
  // The handler returns once the request is read, and the connection ends without a byte of
  // answer.
  testing::RawServer fresh([](int fd) { (void)testing::RawServer::ReadRequest(fd); });
  auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", fresh.URL("/x")));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Get \"" + fresh.URL("/x") + "\": " + kClosed);
  EXPECT_EQ(TransportFailureOf(err), TransportFailure::kOther);

  // The first request is answered and the connection kept; the second is
  // read and the connection dropped.
  testing::RawServer reused([](int fd) {
    if (!testing::RawServer::ReadRequest(fd)) return;
    // There is no Connection: close here, which is what lets the client keep the connection for
    // its second request.
    testing::RawServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    (void)testing::RawServer::ReadRequest(fd);
  });
  auto client = DefaultPooledClient();
  auto [first, ferr] = client->Do(*Req("GET", reused.URL("/first")));
  ASSERT_FALSE(ferr) << ferr.Message();
  EXPECT_EQ(BodyOf(*first), "ok");
  auto [second, serr] = client->Do(*Req("POST", reused.URL("/second"), std::make_shared<BytesReader>(std::string("data"))));
  ASSERT_TRUE(serr);
  EXPECT_EQ(serr.Message(), "Post \"" + reused.URL("/second") + "\": " + kClosed);
  EXPECT_EQ(TransportFailureOf(serr), TransportFailure::kOther);
}

TEST(TransportTest, RedirectsKeepCredentialsOnlyOnTheSameHost) {
  LoopbackServer target;
  // One mutex serves the handlers of both servers, since either may be the one that writes auth
  // and cookie.
  std::mutex mu;
  std::string auth, cookie;
  // Both values are overwritten on each visit, even with empty text, so nothing is left over from
  // the case before.
  target.server().Get("/landing", [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    auth = r.get_header_value("Authorization");
    cookie = r.get_header_value("Cookie");
    w.set_content("ok", "text/plain");
  });
  target.Start();
  LoopbackServer origin;
  origin.server().Get("/landing", [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    auth = r.get_header_value("Authorization");
    cookie = r.get_header_value("Cookie");
    w.set_content("ok", "text/plain");
  });
  // The redirect target comes from the query, which lets one route serve all the cases.
  origin.server().Get("/go", [&](const httplib::Request& r, httplib::Response& w) {
    w.status = 302;
    w.set_header("Location", r.get_param_value("to"));
  });
  origin.Start();

  struct Case {
    std::string to;
    bool kept;
  };
  // The relative target stays on the origin and keeps both headers. The others reach the second
  // server, once by a different port and once by a different host name, and must arrive without
  // them.
  const Case cases[] = {
      {"/landing", true},
      {target.URL("/landing"), false},  // another port
      {"http://localhost:" + std::to_string(target.port()) + "/landing", false},  // another name
  };
  auto client = DefaultPooledClient();
  for (const auto& c : cases) {
    // The target is escaped because it contains characters such as : and / and has to arrive as a
    // single query value.
    auto req = Req("GET", origin.URL("/go?to=") + QueryEscape(c.to));
    req->header.Set("Authorization", "Bearer secret");
    req->header.Set("Cookie", "k=v");
    auto [resp, err] = client->Do(*req);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(resp->status_code, 200) << c.to;
    // Taken only after Do has returned: the landing handler needs the same mutex in order to
    // answer.
    std::lock_guard lock(mu);
    EXPECT_EQ(auth, c.kept ? "Bearer secret" : "") << c.to;
    EXPECT_EQ(cookie, c.kept ? "k=v" : "") << c.to;
  }
}

TEST(TransportTest, RedirectMethodsAndBodies) {
  LoopbackServer s;
  std::mutex mu;
  std::string seen;
  // The path names the status to answer with, so a POST to /307 gets a 307 that leads to /end.
  s.server().Post(R"(/(\d+))", [](const httplib::Request& r, httplib::Response& w) {
    w.status = std::stoi(r.matches[1]);
    w.set_header("Location", "/end");
  });
  // Registered for GET and POST alike, so the method that arrives is recorded rather than refused
  // by the router.
  auto end = [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    seen = r.method + " " + r.body;
    w.set_content("end", "text/plain");
  };
  s.server().Get("/end", end);
  s.server().Post("/end", end);
  s.Start();
  struct Case {
    int code;
    const char* want;
  };
  // 301, 302 and 303 turn the POST into a GET without a body, which leaves only the method and the
  // space. 307 and 308 repeat the method and send the body again, so it has to be readable a
  // second time.
  const Case cases[] = {{301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST data"}, {308, "POST data"}};
  auto client = DefaultPooledClient();
  for (const auto& c : cases) {
    auto [resp, err] = client->Do(*Req("POST", s.URL("/" + std::to_string(c.code)),
                                       std::make_shared<BytesReader>(std::string("data"))));
    ASSERT_FALSE(err) << err.Message();
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, c.want) << c.code;
  }
}

TEST(TransportTest, FailuresByKind) {
  LoopbackServer s;
  // Counts the requests that really reach the server, as the error text alone would not show how
  // many were sent.
  std::atomic<int> loops{0};
  s.server().Get("/loop", [&](const httplib::Request&, httplib::Response& w) {
    ++loops;
    w.status = 302;
    w.set_header("Location", "/loop");
  });
  s.server().Get("/ftp", [](const httplib::Request&, httplib::Response& w) {
    w.status = 302;
    w.set_header("Location", "ftp://127.0.0.1/file");
  });
  s.Start();
  std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x";

  // A null header_value sends no X-Test header. The text needs only to occur in the message,
  // because a refused dial adds details that are not fixed here.
  struct Case {
    std::string url;
    const char* header_value;
    TransportFailure kind;
    std::string text;
  };
  // After a redirect to an unsupported scheme the error names the redirect's target and not the
  // URL first asked for. The header case holds a line break, which sent as it is would start a
  // second header line, so the request has to be refused.
  const Case cases[] = {
      {s.URL("/loop"), nullptr, TransportFailure::kRedirectLimit,
       "Get \"" + s.URL("/loop") + "\": stopped after 10 redirects"},
      {s.URL("/ftp"), nullptr, TransportFailure::kUnsupportedScheme,
       "Get \"ftp://127.0.0.1/file\": unsupported protocol scheme \"ftp\""},
      {"ftp://127.0.0.1/x", nullptr, TransportFailure::kUnsupportedScheme, "unsupported protocol scheme"},
      {s.URL("/x"), "a\r\nX-Injected: 1", TransportFailure::kInvalidHeader,
       "net/http: invalid header field value for \"X-Test\""},
      {refused, nullptr, TransportFailure::kConnect, "dial tcp 127.0.0.1:"},
  };
  auto client = DefaultPooledClient();
  for (const auto& c : cases) {
    auto req = Req("GET", c.url);
    if (c.header_value) req->header.Set("X-Test", c.header_value);
    auto [resp, err] = client->Do(*req);
    ASSERT_TRUE(err) << c.url;
    EXPECT_EQ(resp, nullptr);
    // Whatever the kind of failure, it can be found as a URLError in the chain of errors.
    EXPECT_NE(base::As<URLError>(err), nullptr) << err.Message();
    EXPECT_EQ(TransportFailureOf(err), c.kind) << err.Message();
    EXPECT_NE(err.Message().find(c.text), std::string::npos) << err.Message();
  }
  // The first request and nine redirects followed make ten; the tenth redirect is answered with
  // the error instead of another request.
  EXPECT_EQ(loops.load(), 10);
}

TEST(TransportTest, CancellationAndTimeoutEndAWaitingExchange) {
  LoopbackServer s;
  std::atomic<bool> release{false};
  s.server().Get("/slow", [&](const httplib::Request&, httplib::Response& w) {
    // Waits up to 500 times 10 ms, about 5 seconds, unless released. That is long enough for the
    // client's own limits to act first, and still ends if the test stops early.
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.set_content("late", "text/plain");
  });
  s.Start();

  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The cancellation comes from the timer after 100 ms, while the calling thread is blocked inside
  // Do.
  auto timer = base::AfterFunc(std::chrono::milliseconds(100), cancel);
  auto start = std::chrono::steady_clock::now();
  auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/slow"), nullptr, ctx));
  // Well under the 5 seconds of the handler, so the exchange was ended by the cancellation and not
  // by a late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(err, base::ContextCanceled)) << err.Message();

  // This limit belongs to the client and the request carries no deadline of its own. It ends in
  // DeadlineExceeded and kTimeout, whereas the cancellation above ends in ContextCanceled.
  Client timed(DefaultPooledTransport(), 100 * base::kMillisecond);
  auto [resp2, err2] = timed.Do(*Req("GET", s.URL("/slow")));
  ASSERT_TRUE(err2);
  EXPECT_EQ(TransportFailureOf(err2), TransportFailure::kTimeout) << err2.Message();
  EXPECT_TRUE(base::Is(err2, base::DeadlineExceeded));
  // Lets handlers that are still waiting leave their loop at the next check instead of sitting out
  // the 5 seconds.
  release = true;
}

// A server that takes the request and then says nothing fails the exchange
// once the stall time has passed without a byte; one that is slow but keeps
// sending is waited for, however long the whole answer takes.
TEST(TransportTest, AStalledExchangeFailsAndASlowOneGoesOn) {
  LoopbackServer s;
  std::atomic<bool> release{false};
  s.server().Get("/silent", [&](const httplib::Request&, httplib::Response& w) {
    // Up to about 10 seconds, longer than both the stall time of 1 second and the 5 seconds
    // allowed below.
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.set_content("late", "text/plain");
  });
  s.server().Get("/trickle", [](const httplib::Request&, httplib::Response& w) {
    // Sends one byte every 300 ms until 8 have gone out, about 2.4 seconds in all. The whole
    // answer takes longer than the stall time of 1 second, but no single gap does, which separates
    // a stall limit from a limit on the total.
    w.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 8) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return sink.write("x", 1);
    });
  });
  s.Start();
  TransportSettings settings;
  settings.stall_timeout = base::kSecond;
  Client client(NewPooledTransport(settings));

  auto start = std::chrono::steady_clock::now();
  auto [resp, err] = client.Do(*Req("GET", s.URL("/silent")));
  auto waited = std::chrono::steady_clock::now() - start;
  // Set before the first assertion, so that a failure there does not leave the handler waiting.
  release = true;
  ASSERT_TRUE(err);
  EXPECT_EQ(TransportFailureOf(err), TransportFailure::kTimeout) << err.Message();
  // Slightly less than the full second, to allow for coarse timing, but enough to show that the
  // client did wait for the stall time.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));

  auto [slow, serr] = client.Do(*Req("GET", s.URL("/trickle")));
  ASSERT_FALSE(serr) << serr.Message();
  EXPECT_EQ(BodyOf(*slow), "xxxxxxxx");
}

TEST(ProxyTest, ProxyForRequest) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    std::string want;  // empty: direct
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", "http://p:3128"}}, "http://api.example.com/x", "http://p:3128"},
      {{{"http_proxy", "p:3128"}}, "http://api.example.com/x", "http://p:3128"},
      {{{"HTTP_PROXY", "http://p:1"}, {"http_proxy", "http://q:2"}}, "http://a.example/", "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}}, "https://a.example/", ""},
      {{{"HTTPS_PROXY", "https://s:1"}}, "https://a.example/", "https://s:1"},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://localhost:8080/", ""},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://127.0.0.5/", ""},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://[::1]:80/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "http://api.example.com/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"no_proxy", ".example.com"}}, "http://example.com/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "http://notexample.com/", "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "a.example:8080"}}, "http://a.example/", "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "a.example:8080"}}, "http://a.example:8080/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://10.1.2.3/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://11.1.2.3/", "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", " x.test , *"}}, "http://a.example/", ""},
  };
  for (const auto& c : cases) {
    // The lookup reads the case's map in place of the real environment, so variables set on the
    // machine cannot change the result. An unset variable is a null pointer; the others point into
    // c.env, which outlives the configuration.
    auto cfg = ProxyConfig::FromEnvironment([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    auto [u, uerr] = ParseURL(c.url);
    ASSERT_FALSE(uerr);
    auto [p, err] = cfg.ProxyFor(u);
    ASSERT_FALSE(err) << err.Message();
    // A null proxy means a direct connection, written as empty text in the table.
    EXPECT_EQ(p ? p->String() : "", c.want) << c.url;
  }
}

TEST(ProxyTest, RequestsGoThroughTheEnvironmentsProxy) {
  LoopbackServer proxy;
  std::mutex mu;
  std::string target;
  proxy.server().Get(".*", [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    // The request target as it was sent. A proxy has to get the full URL there, where an origin
    // server would get only the path and query.
    target = r.target;
    w.set_content("via proxy", "text/plain");
  });
  proxy.Start();
  LoopbackServer direct;
  direct.server().Get("/d", [](const httplib::Request&, httplib::Response& w) { w.set_content("direct", "text/plain"); });
  direct.Start();

  // Both variables are in place before the client is made and stay so until the test ends. A
  // NO_PROXY from the surrounding environment could otherwise send the first request past the
  // proxy.
  ScopedEnv http_proxy("HTTP_PROXY", proxy.Origin().c_str());
  ScopedEnv no_proxy("NO_PROXY", nullptr);
  auto client = DefaultPooledClient();
  // Names under .invalid are reserved and do not resolve, so an answer can only have come by way
  // of the proxy.
  auto [resp, err] = client->Do(*Req("GET", "http://service.invalid/p?q=1"));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(BodyOf(*resp), "via proxy");
  {
    // The lock is confined to this block: if the next request reached the proxy by mistake, its
    // handler would wait for the mutex while the test waited for the answer.
    std::lock_guard lock(mu);
    EXPECT_EQ(target, "http://service.invalid/p?q=1");
  }
  // Loopback is never proxied.
  auto [resp2, err2] = client->Do(*Req("GET", direct.URL("/d")));
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(BodyOf(*resp2), "direct");
}

// The same server is asked twice, first with its test CA named in SSL_CERT_FILE and then without,
// so the trust setting is the only difference between success and failure.
TEST(TLSTest, TestCATrustedOnlyThroughSSLCertFile) {
  testing::TestCertificates certs;
  ASSERT_TRUE(certs.ok());
  LoopbackServer s(certs.cert(), certs.key());
  s.server().Get("/secure", [](const httplib::Request&, httplib::Response& w) { w.set_content("tls", "text/plain"); });
  s.Start();
  {
    ScopedEnv file("SSL_CERT_FILE", certs.ca().c_str());
    // A new client is made for each request, so the second has no open connection to reuse and
    // must verify the certificate again.
    auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/secure", "https")));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(BodyOf(*resp), "tls");
  }
  // The first setting ended with its block. The directory variable is cleared as well, being the
  // other way to name trusted certificates through the environment.
  ScopedEnv file("SSL_CERT_FILE", nullptr);
  ScopedEnv dir("SSL_CERT_DIR", nullptr);
  auto [resp, err] = DefaultPooledClient()->Do(*Req("GET", s.URL("/secure", "https")));
  ASSERT_TRUE(err);
  EXPECT_EQ(TransportFailureOf(err), TransportFailure::kCertificate) << err.Message();
  // Only the fixed start of the message is checked; the reason that follows it may vary.
  EXPECT_NE(err.Message().find("tls: failed to verify certificate"), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace cleanhttp
