/*
 * Serves the register and maker pages from a request's CGI environment and body. Each page shows
 * its form on a plain request and acts on it when the method is POST. Posted bodies go through
 * formFields, which keeps only the three known field names. Registration checks the name, issues a
 * key and stores only its hash; the maker page finds the maker by the key's hash, may delete one
 * of its puzzles, then lists the rest. Every page is framed by CatalogPages and built from Html,
 * and any store error becomes the 503 page from unavailable.
 */
#include "MakerForms.h"

#include "AdminCommand.h"
#include "CatalogPages.h"
#include "CatalogStore.h"
#include "FormParser.h"
#include "Html.h"
#include "MakerName.h"
#include "MakerStore.h"

#include <QSet>

namespace {

const QString RegisterPath = QStringLiteral("/register.html");
const QString MakerPath = QStringLiteral("/maker/");

// The fields of a posted form, each decoded as UTF-8; a body that is no form gives nothing.
QHash<QString, QString> formFields(const QByteArray &body)
{
    // A name outside this set makes parse refuse the whole body. Up to 8 pairs are allowed, and a
    // repeated name is also refused.
    static const QSet<QByteArray> known { "name", "key", "delete" };
    const FormParser::Result parsed = FormParser::parse(
        body, { 8, [](QByteArrayView name) { return known.contains(name.toByteArray()); } });
    QHash<QString, QString> fields;
    // A refused body gives no fields at all, so the pages treat it as if nothing was typed: an
    // empty name or an unknown key.
    if (!parsed.ok())
        return fields;
    for (const auto &[name, value] : parsed.fields)
        fields.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return fields;
}

bool isPost(const QHash<QString, QString> &env)
{
    // A request without REQUEST_METHOD is treated like a GET and gets the empty form.
    return env.value(QStringLiteral("REQUEST_METHOD")) == QLatin1String("POST");
}

Html paragraph(const char *cssClass, const QString &text)
{
    // The class name also passes through Html::text, so only markup literals ever go in unescaped.
    return Html::markup("<p class=\"") + Html::text(QString::fromLatin1(cssClass))
        + Html::markup("\">") + Html::text(text) + Html::markup("</p>\n");
}

// The name goes back into the value attribute escaped, so a refused name is shown as typed and can
// be corrected.
Html registerForm(const QString &name)
{
    return Html::markup("<form class=\"panel\" method=\"post\" action=\"/register.html\">\n"
                        "<label for=\"name\">Your maker name</label>\n"
                        "<input id=\"name\" name=\"name\" maxlength=\"40\" required "
                        "autocomplete=\"nickname\" value=\"")
        + Html::text(name)
        + Html::markup("\">\n<button type=\"submit\">Get my key</button>\n</form>\n");
}

Html registerIntro()
{
    return Html::markup(
        "<h2>Your maker name</h2>\n"
        "<p>Puzzles you share from Pictavia are published on this site at once, and the "
        "program shows their address so that you can send it to your friends.</p>\n"
        "<p>To have your puzzles shown under your name, pick a name here. The site gives you "
        "a private key: paste it into the <b>User ID</b> field of Pictavia's share window. "
        "Puzzles shared with it show your name and link to your page; puzzles shared with "
        "anything else show as a guest's. With the key you can also "
        "<a href=\"/maker/\">see and delete your puzzles</a>.</p>\n"
        "<p>Ticking <b>Add puzzle to catalog</b> asks us to list the puzzle with its tags. We "
        "look at every new puzzle before adding it; puzzles marked as adult content are "
        "listed only for visitors who ask to see them.</p>\n");
}

Html keyShown(const QString &name, const QString &key)
{
    return Html::markup("<h2>Welcome, ") + Html::text(name)
        + Html::markup("</h2>\n<p>Your private key:</p>\n<p><code class=\"key\" id=\"key\">")
        + Html::text(key)
        + Html::markup(
               "</code></p>\n"
               "<p>Copy it now and paste it into the <b>User ID</b> field of Pictavia's share "
               "window. It is shown only this once: the site keeps no copy of it, so it cannot "
               "show it again. Keep it private, like a password: whoever has it can share and "
               "delete puzzles under your name.</p>\n"
               "<p><a href=\"/maker/\">See your puzzles</a></p>\n");
}

Html keyForm()
{
    return Html::markup("<form class=\"panel\" method=\"post\" action=\"/maker/\">\n"
                        "<label for=\"key\">Your private key</label>\n"
                        "<input id=\"key\" name=\"key\" type=\"password\" required "
                        "autocomplete=\"off\">\n"
                        "<button type=\"submit\">Show my puzzles</button>\n</form>\n"
                        "<p>No key yet? <a href=\"/register.html\">Pick a maker name</a>.</p>\n");
}

// The empty string after the switch is only for values outside the four listed states.
QString stateText(CatalogRecord::Status status)
{
    switch (status) {
    case CatalogRecord::Status::Pending:
        return QStringLiteral("waiting for approval");
    case CatalogRecord::Status::Approved:
        return QStringLiteral("listed in the catalogue");
    case CatalogRecord::Status::Rejected:
        return QStringLiteral("not listed (declined)");
    case CatalogRecord::Status::Unlisted:
        return QStringLiteral("not in the catalogue");
    }
    return {};
}

// Shows one puzzle as a list item: a preview and a Play link to its page, its size, tags, state
// and upload time, and a Delete form. The form carries the key in a hidden field because makerPage
// needs it on every post to find the maker again.
Html ownCard(const CatalogRecord &record, const QString &key)
{
    const QString play = record.pagePath();
    return Html::markup("<li>")
        + CatalogPages::anchor(play,
                               Html::markup("<img src=\"") + Html::text(record.previewPath())
                                   + Html::markup("\" alt=\"Preview of the "
                                                  "puzzle\" loading=\"lazy\">"))
        + Html::markup("<p>") + Html::number(record.across) + Html::markup(" × ")
        + Html::number(record.down) + Html::markup(" pieces")
        + (record.adult ? Html::markup(" <span class=\"adult\">Adult</span>") : Html())
        + Html::markup("</p><p>") + Html::text(record.tags.join(QStringLiteral(", ")))
        + Html::markup("</p><p class=\"status\">") + Html::text(stateText(record.status))
        + Html::markup("</p><p>Shared ")
        + Html::text(record.uploaded.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        + Html::markup(" UTC</p><p>") + CatalogPages::anchor(play, Html::markup("Play"))
        + Html::markup(" <form class=\"inline\" method=\"post\" action=\"/maker/\">"
                       "<input type=\"hidden\" name=\"key\" value=\"")
        + Html::text(key) + Html::markup("\"><input type=\"hidden\" name=\"delete\" value=\"")
        + Html::text(record.id)
        + Html::markup("\"><button type=\"submit\">Delete</button></form></p></li>\n");
}

}

MakerForms::Response MakerForms::unavailable()
{
    // Status 503, with the store's error kept as the response's problem; the visitor sees only the
    // generic page.
    return { 503, CatalogPages::unavailable().toUtf8(), m_store.error() };
}

MakerForms::Response MakerForms::registerPage(const QHash<QString, QString> &env,
                                              const QByteArray &body)
{
    const Html title = Html::markup("Your maker name");
    // Any method but POST gets the introduction and an empty form.
    if (!isPost(env))
        return { 200, CatalogPages::frame(title, registerIntro() + registerForm({})).toUtf8(), {} };
    const QString typed = formFields(body).value(QStringLiteral("name"));
    QString problem;
    // check both validates and normalises, so *name may differ from typed (for example, spaces
    // collapsed); the form is refilled with what was typed.
    const std::optional<QString> name = MakerName::check(typed, &problem);
    if (!name)
        return { 400,
                 CatalogPages::frame(
                     title, registerIntro() + paragraph("problem", problem) + registerForm(typed))
                     .toUtf8(),
                 {} };
    // Only the hash reaches the store. The key itself exists only in this response, which is why
    // the page says it cannot be shown again.
    const QString key = MakerKey::issue();
    const MakerStore::Outcome outcome = MakerStore(m_store).add(
        *name, MakerKey::hash(key.toLatin1()), env.value(QStringLiteral("REMOTE_ADDR")),
        QDateTime::currentDateTimeUtc());
    // Done answers 200 with the key. NameTaken leaves the switch and gets the 409 page with the
    // form. TooMany answers 429 without a form. Any other outcome is treated as a store failure.
    switch (outcome) {
    case MakerStore::Outcome::Done: {
        Response done { 200, CatalogPages::frame(title, keyShown(*name, key)).toUtf8(), {} };
        // The page holds the private key, so it is marked private.
        done.privatePage = true;
        return done;
    }
    case MakerStore::Outcome::NameTaken:
        problem = QStringLiteral("That name is taken; please choose another.");
        break;
    case MakerStore::Outcome::TooMany:
        return { 429,
                 CatalogPages::frame(title,
                                     registerIntro()
                                         + paragraph("problem",
                                                     QStringLiteral("Too many names were "
                                                                    "registered from your "
                                                                    "address; please try again "
                                                                    "in an hour.")))
                     .toUtf8(),
                 {} };
    default:
        return unavailable();
    }
    return { 409,
             CatalogPages::frame(
                 title, registerIntro() + paragraph("problem", problem) + registerForm(typed))
                 .toUtf8(),
             {} };
}

MakerForms::Response MakerForms::makerPage(const QHash<QString, QString> &env,
                                           const QByteArray &body)
{
    const Html title = Html::markup("Your puzzles");
    const Html heading = Html::markup("<h2>Your puzzles</h2>\n");
    if (!isPost(env))
        return { 200, CatalogPages::frame(title, heading + keyForm()).toUtf8(), {} };
    const QHash<QString, QString> fields = formFields(body);
    // The key is trimmed here and again in hash. An empty or missing key gives an empty hash,
    // which skips the lookup and ends at 403.
    const QString key = fields.value(QStringLiteral("key")).trimmed();
    const QString keyHash = MakerKey::hash(key.toUtf8());
    std::optional<Maker> maker;
    if (!keyHash.isEmpty()) {
        maker = MakerStore(m_store).byKeyHash(keyHash);
        // Only error() tells a lookup that found nothing from a failing store: an unknown key
        // gives 403, a broken store 503.
        if (!m_store.error().isEmpty())
            return unavailable();
    }
    if (!maker)
        return { 403,
                 CatalogPages::frame(title,
                                     heading
                                         + paragraph("problem",
                                                     QStringLiteral("This key is not known "
                                                                    "here."))
                                         + keyForm())
                     .toUtf8(),
                 {} };

    Html news;
    const QString doomed = fields.value(QStringLiteral("delete"));
    // The delete is done before listing, so the list that follows no longer shows the deleted
    // puzzle.
    if (!doomed.isEmpty()) {
        // Only the key's own puzzles: any other id is answered as if it did not exist.
        const std::optional<CatalogRecord> record
            = CatalogRecord::isId(doomed) ? m_store.record(doomed) : std::nullopt;
        if (!m_store.error().isEmpty())
            return unavailable();
        QString error;
        if (!record || record->makerKey != keyHash) {
            news = paragraph("problem", QStringLiteral("There is no such puzzle of yours."));
        } else if (AdminCommand::deletePuzzle(m_store, m_data, doomed, &error)
                   == AdminCommand::Deletion::Failed) {
            // The visitor gets the plain 503 page; the deletion's own error replaces the store's
            // as the problem.
            Response failed = unavailable();
            failed.problem = error;
            return failed;
        } else {
            news = paragraph("done", QStringLiteral("The puzzle is deleted."));
        }
    }

    CatalogFilter filter;
    filter.makerKey = keyHash;
    // The maker's own list includes the puzzles marked adult.
    filter.includeAdult = true;
    // Shown limits how many records one page asks the store for; this page has no paging.
    constexpr int Shown = 1000;
    const std::vector<CatalogRecord> records = m_store.list(filter, 0, Shown);
    if (!m_store.error().isEmpty())
        return unavailable();
    Html content = Html::markup("<h2>Puzzles by ") + Html::text(maker->name)
        + Html::markup("</h2>\n") + news;
    if (records.empty()) {
        content += Html::markup("<p class=\"empty\">You have no puzzles here yet.</p>\n");
    } else {
        content += Html::markup("<ul class=\"puzzles\">\n");
        for (const CatalogRecord &record : records)
            content += ownCard(record, key);
        content += Html::markup("</ul>\n");
    }
    Response page { 200, CatalogPages::frame(title, content).toUtf8(), {} };
    // The cards carry the key in their forms, so this page is also marked private.
    page.privatePage = true;
    return page;
}
