// The API client's own helpers, shared between its units and their tests;
// not part of the client's interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"
#include "libs/zne/query.h"

namespace zne {

// The wait between the polls of a polling loop: min * 2^(attempt/5)
// milliseconds (the wait doubles every five attempts), capped at max,
// truncated to whole milliseconds.
base::Duration backoff(double min_ms, double max_ms, int attempt);

// The wait before retrying a 429 answer: 100 ms, or the answer's
// X-RateLimit-Reset seconds when longer, plus up to 300 ms of jitter.
base::Duration rateLimitBackoff(base::Duration min, base::Duration max, const cleanhttp::Response* resp);

// Whether an error text is the JSON:API decoder's type mismatch for a
// data-retention policy of another kind.
bool IsDataRetentionTypeMismatch(std::string_view text);

// No error for 200 to 399; otherwise the fixed error or the service's own
// texts for the status. Reads the body when it needs the error document.
base::Error checkResponseCode(const cleanhttp::Response& resp);
// The texts of the response's error document ("title", or "title\n\ndetail"),
// or an error holding the status text when there is no such document.
base::Result<std::vector<std::string>> decodeErrorPayload(const cleanhttp::Response& resp);
// Whether any text contains `fragment`.
bool errorPayloadContains(const std::vector<std::string>& texts, std::string_view fragment);

// The query values of an options record (or an optional record; unset
// gives none). Keys come from the first part of the "url" tag, else the
// field's name; "-" leaves a field out, omitempty leaves out zero values;
// an untagged embedded record adds its fields at the same level, a tagged
// nested record gives key[inner].
base::Result<QueryValues> QueryValuesOf(base::ConstRef opts);

// The query text: keys sorted, the several values of "include" and of
// "filter[...]" keys joined by ",", keys and values query-escaped.
std::string encodeQueryParams(const QueryValues& values);

// The body of a POST, PATCH or DELETE: plain JSON for records with only
// "json" tags, else a JSON:API document without "included". Misuse
// messages begin with the client's product token.
base::Result<std::string> serializeRequestBody(base::ConstRef v, std::string_view product_token);

// Reads a JSON:API answer into a record; a record with an `Items` list is
// filled from a list document, with its `Pagination` or
// `PaginationNextPrev` from the document's meta.
base::Error unmarshalResponse(std::string_view body, base::Ref model);

// Input checks that the resource families apply before sending anything.

// An identifier: at least one character, no "/" and no white space (space,
// tab, line feed, carriage return, form feed), and neither "." nor "..",
// which URL resolution would turn into another path.
bool validStringID(const std::string* v);
inline bool validStringID(const std::string& v) { return validStringID(&v); }

// One mail address: a bare address ("a@b.example") or a display name and an
// address in angle brackets ("Ann <a@b.example>"); a list is refused.
bool validEmail(std::string_view v);

}  // namespace zne
