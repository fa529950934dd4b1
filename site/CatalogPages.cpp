/*
 * Builds every catalogue page as an Html value. `page` wraps content in one shared frame: the
 * style, a header with the tag search form and the all-tags link, and the footer. `listing`,
 * `tags`, `frame`, `notFound` and `unavailable` each build their own content and pass it to
 * `page`. Listing content is made from `headingFor` (which choice the query names), `adultSwitch`,
 * one `card` per shown record and `pageLinks`. Every link that keeps the visitor's choices is
 * built with CatalogQuery::address, so the adult flag carries from page to page. Text from records
 * or the request goes in through Html::text, and fixed markup through Html::markup.
 */
#include "CatalogPages.h"

namespace CatalogPages {

namespace {

const QString FrontPath = QStringLiteral("/");
// Tag and user links always point here, not at the front page, so following one lands on the
// catalogue list whatever page it was clicked on.
const QString ListPath = QStringLiteral("/catalog/");
const QString TagsPath = QStringLiteral("/catalog/tags/");

// The address is escaped as text, but `attributes` is raw markup put right after the closing quote
// of href, so callers pass it with a leading space, as in " rel=\"prev\"".
Html link(const QString &address, const Html &content, const Html &attributes = {})
{
    return Html::markup("<a href=\"") + Html::text(address) + Html::markup("\"") + attributes
        + Html::markup(">") + content + Html::markup("</a>");
}

// The search box shows the query's `search` again, and a hidden adult=1 field keeps adult puzzles
// shown after a new search; the all-tags link carries adult=1 the same way. `frame`, `notFound`
// and `unavailable` pass a default query, so their header has an empty box and no adult flag.
Html page(const Html &title, const CatalogQuery &query, const Html &content)
{
    return Html::markup("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                        "<title>")
        + title
        + Html::markup(
               " - Pictavia puzzles</title>\n<style>\n"
               "body { font-family: system-ui, sans-serif; margin: 0; color: #222; "
               "background: #f6f6f4; line-height: 1.4; }\n"
               "header { background: #2d4a6b; color: #fff; padding: .6em 1em; display: flex; "
               "flex-wrap: wrap; gap: .5em 1.2em; align-items: center; }\n"
               "header a { color: #fff; }\n"
               "header h1 { font-size: 1.25em; margin: 0; }\n"
               "header form { display: flex; gap: .3em; flex: 1 1 14em; max-width: 30em; }\n"
               "header input { flex: 1; min-width: 0; font-size: 1em; padding: .3em .4em; }\n"
               "header button { font-size: 1em; }\n"
               "main { max-width: 72em; margin: 0 auto; padding: .5em 1em 2em; }\n"
               "h2 { font-size: 1.15em; }\n"
               ".switch { margin: .5em 0 1em; }\n"
               "ul.puzzles { list-style: none; margin: 0; padding: 0; display: grid; gap: .8em; "
               "grid-template-columns: repeat(auto-fill, minmax(9.5em, 1fr)); }\n"
               "ul.puzzles li { background: #fff; border: 1px solid #ddd; border-radius: 6px; "
               "padding: .5em; }\n"
               "ul.puzzles img { display: block; width: 100%; height: auto; }\n"
               "ul.puzzles p { margin: .3em 0; font-size: .92em; overflow-wrap: anywhere; }\n"
               ".tags a, ul.tagcounts a { display: inline-block; margin: .1em .25em .1em 0; "
               "padding: 0 .4em; background: #e4ecf5; border-radius: 3px; color: #1d3855; "
               "text-decoration: none; overflow-wrap: anywhere; unicode-bidi: isolate; }\n"
               ".adult { color: #a00000; font-weight: bold; }\n"
               ".play { font-weight: bold; }\n"
               "ul.tagcounts { list-style: none; padding: 0; display: flex; flex-wrap: wrap; "
               "gap: .3em .6em; }\n"
               "nav.pages { display: flex; justify-content: space-between; margin: 1.5em 0; }\n"
               "footer { text-align: center; font-size: .9em; padding: 1em; color: #555; }\n"
               "form.panel { background: #fff; border: 1px solid #ddd; border-radius: 6px; "
               "padding: 1em; max-width: 34em; }\n"
               "form.panel label { display: block; margin: 0 0 .3em; font-weight: bold; }\n"
               "form.panel input { width: 100%; box-sizing: border-box; font-size: 1em; "
               "padding: .4em; margin-bottom: .8em; }\n"
               "form.panel button, form.inline button { font-size: 1em; padding: .3em .9em; }\n"
               "form.inline { display: inline; }\n"
               ".key { display: inline-block; font: 1.25em monospace; background: #fff8d8; "
               "border: 1px dashed #b39500; padding: .4em .6em; overflow-wrap: anywhere; }\n"
               ".problem { color: #a00000; font-weight: bold; }\n"
               ".done { color: #1b6b2a; font-weight: bold; }\n"
               ".status { font-weight: bold; }\n"
               "ul.queue { grid-template-columns: repeat(auto-fill, minmax(17em, 1fr)); }\n"
               "</style>\n</head>\n<body>\n<header>\n<h1><a href=\"/\">Pictavia puzzles</a></h1>\n"
               "<form action=\"/catalog/\" method=\"get\" role=\"search\">"
               "<input type=\"search\" name=\"q\" placeholder=\"Search tags\" "
               "aria-label=\"Search tags\" value=\"")
        + Html::text(query.search) + Html::markup("\">")
        + (query.adult ? Html::markup("<input type=\"hidden\" name=\"adult\" value=\"1\">")
                       : Html())
        + Html::markup("<button type=\"submit\">Search</button></form>\n<nav>")
        + link(query.adult ? TagsPath + QStringLiteral("?adult=1") : TagsPath,
               Html::markup("All tags"))
        + Html::markup("</nav>\n</header>\n<main>\n") + content
        + Html::markup("</main>\n<footer>Puzzles made with Pictavia and shared by their "
                       "makers. ")
        + link(QStringLiteral("/register.html"), Html::markup("Your maker name"))
        + Html::markup(" · ") + link(QStringLiteral("/maker/"), Html::markup("Your puzzles"))
        + Html::markup("</footer>\n</body>\n</html>\n");
}

// The visible switch for adult puzzles: the same page with them, or without them.
Html adultSwitch(const QString &path, CatalogQuery query)
{
    const bool shown = query.adult;
    // `query` is a copy, so flipping adult and going back to page 1 changes only this link. Page 1
    // is used because the other set of puzzles can have fewer pages: page 5 with adult puzzles
    // shown need not exist once they are hidden.
    query.adult = !shown;
    query.page = 1;
    return Html::markup("<p class=\"switch\">")
        + (shown ? Html::markup("Adult puzzles are shown. ")
                   + link(query.address(path), Html::markup("Hide adult puzzles"))
                 : Html::markup("Adult puzzles are hidden. ")
                   + link(query.address(path), Html::markup("Show adult puzzles")))
        + Html::markup("</p>\n");
}

// Each tag link starts from a fresh query that holds only the tag and the adult flag, so following
// it drops any user, search or page the visitor had. The preview and both play links come from
// paths built from the record's id.
Html card(const CatalogRecord &record, const CatalogQuery &query)
{
    const QString play = record.pagePath();
    Html tags;
    for (const QString &tag : record.tags) {
        CatalogQuery byTag;
        byTag.tag = tag;
        byTag.adult = query.adult;
        tags += link(byTag.address(ListPath), Html::text(tag)) + Html::markup(" ");
    }
    // Only a name the site issued a key for is shown; any other user id may be someone's key
    // typed by mistake, or a name nobody proved, and shows as a guest's.
    Html by = Html::markup("<p class=\"by\">by ");
    if (!record.makerName.isEmpty()) {
        CatalogQuery byUser;
        byUser.user = record.makerName;
        byUser.adult = query.adult;
        by += link(byUser.address(ListPath), Html::text(record.makerName));
    } else {
        by += Html::markup("guest");
    }
    by += Html::markup("</p>");
    // The tags paragraph is left out when the loop produced nothing, which is checked through the
    // rendered string; each tag link is followed by a space.
    return Html::markup("<li>")
        + link(play,
               Html::markup("<img src=\"") + Html::text(record.previewPath())
                   + Html::markup("\" alt=\"Preview of the puzzle\" loading=\"lazy\">"))
        + Html::markup("<p>") + Html::number(record.across) + Html::markup(" × ")
        + Html::number(record.down) + Html::markup(" pieces")
        + (record.adult ? Html::markup(" <span class=\"adult\">Adult</span>") : Html())
        + Html::markup("</p>")
        + (tags.toString().isEmpty()
               ? Html()
               : Html::markup("<p class=\"tags\">") + tags + Html::markup("</p>"))
        + by + Html::markup("<p>")
        + link(play, Html::markup("Play"), Html::markup(" class=\"play\""))
        + Html::markup("</p></li>\n");
}

// Three forms of one heading: `title` escapes the asked-for text plainly, `shown` wraps it in bdi,
// and `empty` is the sentence for a first page with no records.
struct Heading
{
    Html title; // for the window's title, where markup would show as text
    Html empty;
    Html shown; // the title on the page
};

// What the address asked for, set apart on the page, so that direction characters in it cannot
// turn the words around it.
Html isolated(const QString &text)
{
    return Html::markup("<bdi>") + Html::text(text) + Html::markup("</bdi>");
}

// Only one choice names the heading, tested in the order tag, user, search. A query with both a
// tag and a user is headed by the tag alone, even though the filter applies both.
Heading headingFor(const CatalogQuery &query)
{
    if (!query.tag.isEmpty())
        return { Html::markup("Puzzles tagged “") + Html::text(query.tag) + Html::markup("”"),
                 Html::markup("No puzzles with this tag yet."),
                 Html::markup("Puzzles tagged “") + isolated(query.tag) + Html::markup("”") };
    if (!query.user.isEmpty())
        return { Html::markup("Puzzles by ") + Html::text(query.user),
                 Html::markup("No puzzles by this user yet."),
                 Html::markup("Puzzles by ") + isolated(query.user) };
    if (!query.search.isEmpty())
        return { Html::markup("Tags matching “") + Html::text(query.search) + Html::markup("”"),
                 Html::markup("No puzzles match your search."),
                 Html::markup("Tags matching “") + isolated(query.search) + Html::markup("”") };
    return { Html::markup("Newest puzzles"), Html::markup("No puzzles yet."),
             Html::markup("Newest puzzles") };
}

// Gives nothing when there is a single page. An empty span stands in for a missing neighbour, so
// the nav always has three children and "Page N" keeps its place between them.
Html pageLinks(const QString &path, const CatalogQuery &query, bool hasNext)
{
    if (query.page == 1 && !hasNext)
        return {};
    CatalogQuery other = query;
    Html links = Html::markup("<nav class=\"pages\" aria-label=\"Pages\">");
    // Pages count from the newest, so the "Newer" link goes to the page number one lower.
    if (query.page > 1) {
        other.page = query.page - 1;
        links += link(other.address(path), Html::markup("← Newer"), Html::markup(" rel=\"prev\""));
    } else {
        links += Html::markup("<span></span>");
    }
    links += Html::markup("<span>Page ") + Html::number(query.page) + Html::markup("</span>");
    if (hasNext) {
        other.page = query.page + 1;
        links += link(other.address(path), Html::markup("Older →"), Html::markup(" rel=\"next\""));
    } else {
        links += Html::markup("<span></span>");
    }
    return links + Html::markup("</nav>\n");
}

}

// `records` may hold PageSize + 1 entries; the extra one is never drawn and only signals a next
// page. For example, 49 records give 48 cards and an "Older" link, and 30 records give 30 cards
// and no link.
Html listing(const QString &path, const CatalogQuery &query,
             const std::vector<CatalogRecord> &records)
{
    const Heading heading = headingFor(query);
    Html content
        = Html::markup("<h2>") + heading.shown + Html::markup("</h2>\n") + adultSwitch(path, query);
    if (records.empty()) {
        CatalogQuery first = query;
        first.page = 1;
        // An empty page past the first, such as page=7 typed by hand when only two pages exist,
        // gets a link back to page 1 instead of the "no puzzles" sentence, since earlier pages may
        // still hold puzzles.
        content += query.page > 1
            ? Html::markup("<p class=\"empty\">No more puzzles here. ")
                + link(first.address(path), Html::markup("Back to the first page"))
                + Html::markup("</p>\n")
            : Html::markup("<p class=\"empty\">") + heading.empty + Html::markup("</p>\n");
    } else {
        content += Html::markup("<ul class=\"puzzles\">\n");
        const std::size_t shown = std::min<std::size_t>(records.size(), PageSize);
        for (std::size_t i = 0; i < shown; ++i)
            content += card(records[i], query);
        content += Html::markup("</ul>\n");
    }
    content += pageLinks(path, query, records.size() > std::size_t(PageSize));
    return page(heading.title, query, content);
}

// Each tag links to the list filtered by that tag, keeping only the adult flag. Counts are shown
// in the order they are given.
Html tags(const CatalogQuery &query, const std::vector<TagCount> &counts)
{
    Html content = Html::markup("<h2>All tags</h2>\n") + adultSwitch(TagsPath, query);
    if (counts.empty()) {
        content += Html::markup("<p class=\"empty\">No tags yet.</p>\n");
    } else {
        content += Html::markup("<ul class=\"tagcounts\">\n");
        for (const TagCount &count : counts) {
            CatalogQuery byTag;
            byTag.tag = count.tag;
            byTag.adult = query.adult;
            content += Html::markup("<li>") + link(byTag.address(ListPath), Html::text(count.tag))
                + Html::markup(" (") + Html::number(count.puzzles) + Html::markup(")</li>\n");
        }
        content += Html::markup("</ul>\n");
    }
    return page(Html::markup("All tags"), query, content);
}

// The default query gives other pages an empty search box, and their all-tags link carries no
// adult flag.
Html frame(const Html &title, const Html &content)
{
    return page(title, {}, content);
}

// Lets other files build links through the same escaping as this file's pages.
Html anchor(const QString &address, const Html &content)
{
    return link(address, content);
}

Html notFound()
{
    return page(Html::markup("Not found"), {},
                Html::markup("<h2>Not found</h2>\n<p>There is no such page. ")
                    + link(FrontPath, Html::markup("See the newest puzzles"))
                    + Html::markup("</p>\n"));
}

// The body for 503 answers, when the store cannot be opened or a query on it fails.
Html unavailable()
{
    return page(Html::markup("Not available"), {},
                Html::markup("<h2>The catalogue is not available right now</h2>\n"
                             "<p>Please try again in a few minutes.</p>\n"));
}

}
