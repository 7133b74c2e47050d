/*
 * Turns a method, a path and an optional described record into a prepared request, sends it, and
 * decodes the answer. The NewRequest overloads both end in NewRequestWithAdditionalQueryParams,
 * which resolves the address, picks headers by method, merges query parameters and hands the
 * client's shared transport and limiter to the ClientRequest. Do, DoJSON and DoRaw all go through
 * send, then differ in which statuses they accept and how they read the body. Do passes JSON:API
 * text to unmarshalResponse, which fills a single record or a listing with its pagination.
 */
#include "libs/zne/request.h"

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/jsonapi/jsonapi.h"
#include "libs/zne/client.h"
#include "libs/zne/errors.h"
#include "libs/zne/internal.h"

namespace zne {
namespace {

using base::Kind;

// Closes a response body when it goes out of scope.
struct BodyCloser {
  cleanhttp::Reader* body;
  ~BodyCloser() {
    // Nothing is read from the body after this; a close failure changes nothing.
    if (body) (void)cleanhttp::CloseIfCloser(body);
  }
};

// Piece by piece, so that a large download is not held twice here.
base::Error CopyInto(cleanhttp::Reader& body, cleanhttp::Writer& w) {
  char buf[65536];
  for (;;) {
    // A read may deliver bytes together with an error, so the bytes are written before the error
    // is looked at. A count of zero without an error is the end of the body.
    auto [n, err] = body.Read(buf, sizeof buf);
    if (n > 0) {
      if (auto werr = w.Write(std::string_view(buf, n)).err) return werr;
    }
    if (err) return err;
    if (n == 0) return {};
  }
}

base::Error StatusError(int code) { return base::Errorf("error HTTP response: %d", code); }

// Strips at most one list and then one optional, so a record, an optional record and a list of
// either pass, while an optional list gives nullptr. v.type must not be null; the request builder
// checks that before it serializes.
const base::TypeInfo* BodyRecordType(base::ConstRef v) {
  const base::TypeInfo* t = v.type;
  if (t->kind() == Kind::kList) t = &t->Elem();
  if (t->kind() == Kind::kOptional) t = &t->Elem();
  return t->kind() == Kind::kRecord ? t : nullptr;
}

}  // namespace

base::Result<std::string> serializeRequestBody(base::ConstRef v, std::string_view product_token) {
  const base::TypeInfo* rec = BodyRecordType(v);
  if (rec == nullptr) {
    return base::Error::New(std::string(product_token) + " bug: DELETE/PATCH/POST body must be nil, ptr, or ptr slice");
  }
  // The field tags choose the encoding: only json tags give plain JSON, only jsonapi tags give a
  // JSON:API document, and a mix is refused. A record with neither tag also takes the JSON:API
  // path.
  int jsonapi_fields = 0, json_fields = 0;
  for (const auto& f : rec->Record().fields()) {
    if (!f.Tag("jsonapi").empty()) ++jsonapi_fields;
    if (!f.Tag("json").empty()) ++json_fields;
  }
  if (jsonapi_fields == 0 && json_fields > 0) return base::json::Marshal(v);
  if (jsonapi_fields > 0 && json_fields > 0) {
    return base::Error::New(std::string(product_token) + " bug: struct can't use both json and jsonapi attributes");
  }
  std::string out;
  if (auto err = jsonapi::MarshalPayloadWithoutIncluded(&out, v)) return err;
  return out;
}

base::Result<ClientRequest> Client::NewRequest(const std::string& method, const std::string& path, base::ConstRef v) {
  return NewRequestWithAdditionalQueryParams(method, path, v, nullptr);
}

base::Result<ClientRequest> Client::NewRequest(const std::string& method, const std::string& path,
                                               retryablehttp::Body raw) {
  using R = base::Result<ClientRequest>;
  // The empty reference means no body record, so the request is built without a body and raw is
  // attached afterwards, for PUT only.
  auto [req, err] = NewRequestWithAdditionalQueryParams(method, path, {}, nullptr);
  if (err) return R{{}, err};
  if (method == "PUT") {
    if (auto berr = req.retryableRequest_.SetBody(raw)) return R{{}, berr};
  }
  return R{std::move(req), {}};
}

base::Result<ClientRequest> Client::NewRequestWithAdditionalQueryParams(const std::string& method,
                                                                        const std::string& path, base::ConstRef v,
                                                                        const QueryValues* extra) {
  using R = base::Result<ClientRequest>;
  // The registry marker may stand anywhere in the path; it only chooses the base that a relative
  // path is resolved against.
  const cleanhttp::URL& base = path.find("/api/registry/") != std::string::npos ? registryBaseURL_ : baseURL_;
  auto [u, err] = base.Parse(path);
  if (err) return R{{}, err};

  cleanhttp::Header reqHeaders;
  // The token goes only to the service itself, never to another host
  // named by an absolute address.
  if (OwnOrigin(u)) reqHeaders.Set("Authorization", "Bearer " + token_);

  QueryValues q;
  std::string body;
  bool has_body = false;
  if (method == "GET") {
    reqHeaders.Set("Accept", std::string(jsonapi::MediaType));
    // For GET the record becomes query parameters; for POST, PATCH and DELETE it becomes the body.
    // A PUT does not look at it.
    if (v.type != nullptr) {
      auto [vals, qerr] = QueryValuesOf(v);
      if (qerr) return R{{}, qerr};
      q = std::move(vals);
    }
  } else if (method == "POST" || method == "PATCH" || method == "DELETE") {
    reqHeaders.Set("Accept", std::string(jsonapi::MediaType));
    reqHeaders.Set("Content-Type", std::string(jsonapi::MediaType));
    if (v.type != nullptr) {
      auto [b, serr] = serializeRequestBody(v, product_token_);
      if (serr) return R{{}, serr};
      body = std::move(b);
      has_body = true;
    }
  } else if (method == "PUT") {
    reqHeaders.Set("Accept", "application/json");
    reqHeaders.Set("Content-Type", "application/octet-stream");
  }

  // The path's own query, then the extra parameters, replace key by key.
  if (!u.raw_query.empty()) {
    // Splits the path's query by hand: "a=1&a=2&b" gives a the values 1 and 2, and b one empty
    // value. Empty pairs and pairs that fail to unescape are skipped. A key found here replaces
    // the whole value list that the GET record gave it.
    std::string_view rq = u.raw_query;
    QueryValues path_q;
    while (!rq.empty()) {
      size_t amp = rq.find('&');
      std::string_view pair = rq.substr(0, amp);
      rq = amp == std::string_view::npos ? std::string_view() : rq.substr(amp + 1);
      if (pair.empty()) continue;
      size_t eq = pair.find('=');
      auto [k, kerr] = cleanhttp::QueryUnescape(pair.substr(0, eq));
      auto [val, verr] = cleanhttp::QueryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
      if (kerr || verr) continue;
      path_q[k].push_back(val);
    }
    for (auto& [k, vals] : path_q) q[k] = std::move(vals);
  }
  if (extra != nullptr) {
    for (const auto& [k, vals] : *extra) q[k] = vals;
  }
  u.raw_query = encodeQueryParams(q);
  u.force_query = false;

  retryablehttp::Body raw;
  if (has_body) raw = retryablehttp::Body(std::move(body));
  auto [rreq, rerr] = retryablehttp::NewRequest(method, u.String(), raw);
  if (rerr) return R{{}, rerr};

  ClientRequest out;
  out.retryableRequest_ = std::move(rreq);
  // The configured headers go in first, so the request's own Accept, Content-Type and
  // Authorization win under the same key. Assigning the list replaces earlier values instead of
  // adding to them.
  for (const auto& [k, vals] : headers_.map()) out.Header().map()[k] = vals;
  for (const auto& [k, vals] : reqHeaders.map()) out.Header().map()[k] = vals;
  out.http_ = http_;
  out.limiter_ = limiter_;
  return R{std::move(out), {}};
}

// Waits on the limiter once per call, before the transport is used. A request without a limiter,
// such as the one doForeignPUTRequest builds, goes straight out.
base::Result<retryablehttp::ResponsePtr> ClientRequest::send(const base::Context& ctx) {
  if (limiter_) {
    if (auto err = limiter_->Wait(ctx)) return err;
  }
  retryablehttp::Request copy = retryableRequest_.WithContext(ctx);
  auto [resp, err] = http_->Do(copy);
  if (err) {
    // A finished context is reported as its own error, so that callers can tell a cancellation
    // from a transport failure.
    if (ctx.IsDone()) return ctx.Err();
    return err;
  }
  return resp;
}

base::Error ClientRequest::Do(const base::Context& ctx, Model model) {
  auto [resp, err] = send(ctx);
  if (err) return err;
  BodyCloser closer{resp->body.get()};
  // The status is judged before the model, so an error status is reported even when the caller
  // wants no body.
  if (auto serr = checkResponseCode(*resp)) return serr;
  if (model.empty()) return {};
  if (model.writer != nullptr) return CopyInto(*resp->body, *model.writer);
  auto [data, rerr] = cleanhttp::ReadAll(*resp->body);
  if (rerr) return rerr;
  if (model.bytes != nullptr) {
    *model.bytes = std::move(data);
    return {};
  }
  return unmarshalResponse(data, model.ref);
}

base::Error ClientRequest::DoJSON(const base::Context& ctx, Model model) {
  auto [resp, err] = send(ctx);
  if (err) return err;
  BodyCloser closer{resp->body.get()};
  int code = resp->status_code;
  // Unlike Do, this reports a bad status as plain text with the code, not through
  // checkResponseCode. A 3xx other than 304 counts as success and its body is decoded.
  if (code < 200 || code > 399) return StatusError(code);
  if (code == 304 || model.empty()) return {};
  if (model.writer != nullptr) return CopyInto(*resp->body, *model.writer);
  auto [data, rerr] = cleanhttp::ReadAll(*resp->body);
  if (rerr) return rerr;
  if (model.bytes != nullptr) {
    *model.bytes = std::move(data);
    return {};
  }
  return base::json::Unmarshal(data, model.ref);
}

base::Result<cleanhttp::ReaderPtr> ClientRequest::DoRaw(const base::Context& ctx) {
  auto [resp, err] = send(ctx);
  if (err) return err;
  int code = resp->status_code;
  if (code < 200 || code > 399 || code == 304) {
    (void)cleanhttp::CloseIfCloser(resp->body.get());  // the status is the error reported
    // A 304 gives a result with neither body nor error, so the caller must test the reader before
    // using it.
    return code == 304 ? base::Error() : StatusError(code);
  }
  return resp->body;
}

base::Error Client::doForeignPUTRequest(const base::Context& ctx, const std::string& url, retryablehttp::Body body) {
  auto [u, perr] = cleanhttp::ParseURL(url);
  if (perr) return base::Errorf("specified URL was not valid: %w", perr);
  auto [req, err] = retryablehttp::NewRequest("PUT", u.String(), body);
  if (err) return err;
  // Only the configured headers are copied, and no Authorization is added here. The two Set calls
  // come after the copy so that they replace configured values.
  for (const auto& [k, vals] : headers_.map()) req.Header().map()[k] = vals;
  req.Header().Set("Accept", "application/json, */*");
  req.Header().Set("Content-Type", "application/octet-stream");
  ClientRequest cr;
  cr.retryableRequest_ = std::move(req);
  cr.http_ = http_;
  return cr.DoJSON(ctx);
}

// Decodes into a record, or into an optional record that is filled first. A record with an Items
// field is read as a listing, any other as a single resource.
base::Error unmarshalResponse(std::string_view body, base::Ref model) {
  base::Ref rec = model;
  if (rec.type != nullptr && rec.kind() == Kind::kOptional && rec.type->Elem().kind() == Kind::kRecord) {
    rec = base::Ref{&rec.type->Elem(), rec.type->Emplace(rec.ptr)};
  }
  if (rec.type == nullptr || rec.kind() != Kind::kRecord) {
    return base::Errorf("%v must be a struct or an io.Writer", rec.type ? rec.type->Name() : std::string("<nil>"));
  }
  const auto& info = rec.type->Record();
  const base::FieldInfo* items = info.Find("Items");
  if (items == nullptr) return jsonapi::UnmarshalPayload(body, rec);
  base::Ref list = rec.Field(*items);
  if (list.kind() != Kind::kList) return ErrItemsMustBeSlice;
  if (auto err = jsonapi::UnmarshalManyPayload(body, list)) return err;

  // PaginationNextPrev wins when a record has both fields. Without either, the body is not parsed
  // a second time.
  const base::FieldInfo* page = info.Find("PaginationNextPrev");
  if (page == nullptr) page = info.Find("Pagination");
  if (page == nullptr) return {};
  auto [doc, perr] = base::json::Parse(body);
  if (perr) return perr;
  base::Ref slot = rec.Field(*page);
  base::Ref target =
      slot.kind() == Kind::kOptional ? base::Ref{&slot.type->Elem(), slot.type->Emplace(slot.ptr)} : slot;
  // Cleared before the lookup, so that an answer without meta.pagination leaves blank values and
  // not those of an earlier page.
  target.type->Reset(target.ptr);
  const base::json::Value* p = base::json::Get(doc, "meta.pagination");
  if (p == nullptr || p->IsNull()) return {};
  return base::json::FromValue(*p, target);
}

}  // namespace zne
