#pragma once

#include "CatalogQuery.h"
#include "CatalogRecord.h"
#include "CatalogStore.h"
#include "Html.h"

#include <vector>

// The catalogue's pages, plain HTML with no script, made from records. Every text that comes
// from a user or a request goes in through Html::text.
namespace CatalogPages {

constexpr int PageSize = 48;

// A list of puzzles at `path` ("/" or "/catalog/"): up to PageSize of `records` and a link to
// the next page when there is one more record than that.
Html listing(const QString &path, const CatalogQuery &query,
             const std::vector<CatalogRecord> &records);
// Every tag of the listed puzzles with how many puzzles carry it.
Html tags(const CatalogQuery &query, const std::vector<TagCount> &counts);
// Any other page of the site in the catalogue's frame: its header, style and footer.
Html frame(const Html &title, const Html &content);
Html anchor(const QString &address, const Html &content);
Html notFound();
Html unavailable();

}
