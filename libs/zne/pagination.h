// Page options of list requests and the page data of list results.
#pragma once

#include "libs/base/json/fields.h"

namespace zne {

// Embedded in every list options record.
struct ListOptions {
  int PageNumber = 0;
  int PageSize = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_pagination, ListOptions, ZN_FIELD(PageNumber, "url:\"page[number],omitempty\""),
                 ZN_FIELD(PageSize, "url:\"page[size],omitempty\""))

// Read from a list document's "meta" member "pagination".
struct Pagination {
  int CurrentPage = 0;
  int PreviousPage = 0;
  int NextPage = 0;
  int TotalCount = 0;
  int TotalPages = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_pagination, Pagination, ZN_FIELD(CurrentPage, "json:\"current-page\""),
                 ZN_FIELD(PreviousPage, "json:\"prev-page\""), ZN_FIELD(NextPage, "json:\"next-page\""),
                 ZN_FIELD(TotalCount, "json:\"total-count\""), ZN_FIELD(TotalPages, "json:\"total-pages\""))

// For lists that the service does not count.
struct PaginationNextPrev {
  int CurrentPage = 0;
  int PreviousPage = 0;
  int NextPage = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_pagination, PaginationNextPrev, ZN_FIELD(CurrentPage, "json:\"current-page\""),
                 ZN_FIELD(PreviousPage, "json:\"prev-page\""), ZN_FIELD(NextPage, "json:\"next-page\""))

}  // namespace zne
