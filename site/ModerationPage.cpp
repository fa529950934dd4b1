/*
 * Serves the moderation page: a login form, the queue of pending puzzles, and the approve, reject
 * and delete actions posted from it. handle sorts each request: a POST carrying a password goes to
 * logIn before any access check; otherwise ModeratorAccess must allow the request, and then a POST
 * goes to act and a GET to queue. Each step builds its own ModeratorAccess over the shared
 * CatalogStore. act always ends by rendering the queue again with a line of news, and store
 * failures become a 503 through unavailable.
 */
#include "ModerationPage.h"

#include "AdminCommand.h"
#include "CatalogPages.h"
#include "CatalogStore.h"
#include "FormParser.h"
#include "Html.h"
#include "MakerName.h"
#include "ModeratorAccess.h"

#include <QDateTime>
#include <QSet>

namespace {

const QString Path = QStringLiteral("/moderate");
// Passed to the store's list call, so the queue page shows a bounded number of cards.
constexpr int Shown = 200;

// Only these four field names pass the parser's filter; names are read as Latin-1 and values as
// UTF-8, and if a name comes twice the later value replaces the earlier one in the hash.
QHash<QString, QString> formFields(const QByteArray &body)
{
    static const QSet<QByteArray> known { "password", "action", "id", "token" };
    const FormParser::Result parsed = FormParser::parse(
        body, { 8, [](QByteArrayView name) { return known.contains(name.toByteArray()); } });
    QHash<QString, QString> fields;
    for (const auto &[name, value] : parsed.fields)
        fields.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return fields;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Without a stored password there is no form, only an explanation, because checkPassword cannot
// succeed then and only local requests get in.
Html loginForm(bool passwordSet, const QString &problem)
{
    Html content = Html::markup("<h2>Moderation</h2>\n");
    if (!problem.isEmpty())
        content
            += Html::markup("<p class=\"problem\">") + Html::text(problem) + Html::markup("</p>\n");
    if (!passwordSet)
        return content
            + Html::markup("<p>This page opens on the site's own machine only. To moderate from "
                           "elsewhere, set a password there with <code>kv-admin "
                           "set-moderator-password</code>.</p>\n");
    return content
        + Html::markup("<form class=\"panel\" method=\"post\" action=\"/moderate\">\n"
                       "<label for=\"password\">Moderator's password</label>\n"
                       "<input id=\"password\" name=\"password\" type=\"password\" required "
                       "autocomplete=\"current-password\">\n"
                       "<button type=\"submit\">Log in</button>\n</form>\n");
}

// Each button is its own form carrying the token, the record's id and the action, the three fields
// act reads back; every value goes through Html::text.
Html actionButton(const CatalogRecord &record, const QString &token, const char *action,
                  const char *caption)
{
    return Html::markup("<form class=\"inline\" method=\"post\" action=\"/moderate\">"
                        "<input type=\"hidden\" name=\"token\" value=\"")
        + Html::text(token) + Html::markup("\"><input type=\"hidden\" name=\"id\" value=\"")
        + Html::text(record.id) + Html::markup("\"><input type=\"hidden\" name=\"action\" value=\"")
        + Html::text(QString::fromLatin1(action)) + Html::markup("\"><button type=\"submit\">")
        + Html::text(QString::fromLatin1(caption)) + Html::markup("</button></form> ");
}

// An empty maker name shows as MakerName::guest() and an empty client as "an unknown address"; the
// play address appears twice, once as the preview's link and once as text.
Html queueCard(const CatalogRecord &record, const QString &token)
{
    const QString play = record.pagePath();
    return Html::markup("<li>")
        + CatalogPages::anchor(play,
                               Html::markup("<img src=\"") + Html::text(record.previewPath())
                                   + Html::markup("\" alt=\"Preview of the puzzle\">"))
        + Html::markup("<p>") + Html::number(record.across) + Html::markup(" × ")
        + Html::number(record.down) + Html::markup(" pieces")
        + (record.adult ? Html::markup(" <span class=\"adult\">Adult</span>") : Html())
        + Html::markup("</p><p>") + Html::text(record.tags.join(QStringLiteral(", ")))
        + Html::markup("</p><p>by ")
        + Html::text(record.makerName.isEmpty() ? MakerName::guest() : record.makerName)
        + Html::markup(" from ")
        + Html::text(record.client.isEmpty() ? QStringLiteral("an unknown address") : record.client)
        + Html::markup("<br>")
        + Html::text(record.uploaded.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        + Html::markup(" UTC</p><p>") + CatalogPages::anchor(play, Html::text(play))
        + Html::markup("</p><p>") + actionButton(record, token, "approve", "Approve")
        + actionButton(record, token, "reject", "Reject")
        + actionButton(record, token, "delete", "Delete") + Html::markup("</p></li>\n");
}

}

// The problem goes into the response's third field, not into the page, which shows only
// CatalogPages::unavailable().
ModerationPage::Response ModerationPage::unavailable(const QString &problem)
{
    return { 503, CatalogPages::unavailable().toUtf8(), problem };
}

ModerationPage::Response ModerationPage::handle(const QHash<QString, QString> &env,
                                                const QByteArray &body)
{
    ModeratorAccess access(m_store);
    const bool post = env.value(QStringLiteral("REQUEST_METHOD")) == QLatin1String("POST");
    // Only POST bodies are parsed; a GET works with an empty form.
    const QHash<QString, QString> form = post ? formFields(body) : QHash<QString, QString>();
    // Checked before allowed(), so a browser without a session can still log in; any POST with a
    // password field counts as a login attempt, whatever else it carries.
    if (post && form.contains(QStringLiteral("password")))
        return logIn(form.value(QStringLiteral("password")));
    // A refusal shows the login form, or the local-only note when no password is set.
    if (!access.allowed(env, nowSeconds())) {
        Response refused { 403,
                           CatalogPages::frame(Html::markup("Moderation"),
                                               loginForm(access.hasPassword(), {}))
                               .toUtf8(),
                           {} };
        return refused;
    }
    if (post)
        return act(env, form);
    return queue(env, {});
}

// A wrong password gets 403 and the form again. On success the cookie holds the session value, is
// sent only for /moderate, is hidden from scripts, is left off cross-site requests and lasts as
// long as the session's own expiry.
ModerationPage::Response ModerationPage::logIn(const QString &password)
{
    ModeratorAccess access(m_store);
    if (!access.checkPassword(password)) {
        return { 403,
                 CatalogPages::frame(
                     Html::markup("Moderation"),
                     loginForm(access.hasPassword(), QStringLiteral("That is not the password.")))
                     .toUtf8(),
                 {} };
    }
    // Back to the page by GET, with the session, so that reloading it posts nothing again.
    const QString session = access.openSession(nowSeconds());
    Response moved { 303, CatalogPages::frame(Html::markup("Moderation"), Html()).toUtf8(), {} };
    moved.headers = "Location: /moderate\r\nSet-Cookie: " + QByteArray(ModeratorAccess::CookieName)
        + '=' + session.toLatin1() + "; Path=/moderate; Max-Age="
        + QByteArray::number(ModeratorAccess::SessionSeconds) + "; HttpOnly; SameSite=Strict\r\n";
    return moved;
}

ModerationPage::Response ModerationPage::act(const QHash<QString, QString> &env,
                                             const QHash<QString, QString> &form)
{
    // The token is checked before the id or action is looked at, so a bad token changes nothing.
    ModeratorAccess access(m_store);
    // A form another site made the operator's browser send carries no valid token.
    if (!access.tokenMatches(env, form.value(QStringLiteral("token"))))
        return { 403,
                 CatalogPages::frame(Html::markup("Moderation"),
                                     loginForm(access.hasPassword(),
                                               QStringLiteral("That form has expired; please "
                                                              "use the page again.")))
                     .toUtf8(),
                 {} };
    const QString id = form.value(QStringLiteral("id"));
    const QString action = form.value(QStringLiteral("action"));
    // An id that fails isId never reaches the store.
    if (!CatalogRecord::isId(id))
        return queue(env, QStringLiteral("There is no such puzzle."));
    QString news;
    if (action == QLatin1String("delete")) {
        QString error;
        const AdminCommand::Deletion deletion
            = AdminCommand::deletePuzzle(m_store, m_data, id, &error);
        // A failed deletion reports AdminCommand's error text as a 503; any outcome other than
        // Deleted reads as no such puzzle.
        if (deletion == AdminCommand::Deletion::Failed)
            return unavailable(error);
        news = deletion == AdminCommand::Deletion::Deleted
            ? QStringLiteral("Deleted %1.").arg(id)
            : QStringLiteral("There is no such puzzle.");
    } else if (action == QLatin1String("approve") || action == QLatin1String("reject")) {
        const bool approve = action == QLatin1String("approve");
        const CatalogStore::Change change = m_store.setStatus(
            id, approve ? CatalogRecord::Status::Approved : CatalogRecord::Status::Rejected);
        // Failed gives a 503 with the store's reason; Missing means the id named no puzzle.
        if (change == CatalogStore::Change::Failed)
            return unavailable(m_store.error());
        news = change == CatalogStore::Change::Missing
            ? QStringLiteral("There is no such puzzle.")
            : (approve ? QStringLiteral("Approved %1.") : QStringLiteral("Rejected %1.")).arg(id);
    } else {
        // An unknown or empty action changes nothing.
        news = QStringLiteral("Nothing was done.");
    }
    // The result comes back as the POST's own response, the queue rendered with the news.
    return queue(env, news);
}

ModerationPage::Response ModerationPage::queue(const QHash<QString, QString> &env,
                                               const QString &news)
{
    // Pending only and oldest first, with adult puzzles included, so everything waiting is shown.
    CatalogFilter pending;
    pending.status = CatalogRecord::Status::Pending;
    pending.oldestFirst = true;
    pending.includeAdult = true;
    const std::vector<CatalogRecord> records = m_store.list(pending, 0, Shown);
    // An empty vector alone cannot tell a failure from an empty queue, so the store's error
    // decides.
    if (!m_store.error().isEmpty())
        return unavailable(m_store.error());
    // Made from this request's session, so the buttons match what tokenMatches expects when posted
    // back with the same cookie.
    const QString token = ModeratorAccess(m_store).formToken(env);
    Html content = Html::markup("<h2>Waiting for approval</h2>\n");
    if (!news.isEmpty())
        content += Html::markup("<p class=\"done\">") + Html::text(news) + Html::markup("</p>\n");
    if (records.empty()) {
        content += Html::markup("<p class=\"empty\">Nothing is waiting.</p>\n");
    } else {
        content += Html::markup("<p>Oldest first; look at each puzzle at its address before "
                                "approving it.</p>\n<ul class=\"puzzles queue\">\n");
        for (const CatalogRecord &record : records)
            content += queueCard(record, token);
        content += Html::markup("</ul>\n");
    }
    Response page { 200, CatalogPages::frame(Html::markup("Moderation"), content).toUtf8(), {} };
    // Only this 200 page is marked privatePage; refusals and redirects are not.
    page.privatePage = true;
    return page;
}
