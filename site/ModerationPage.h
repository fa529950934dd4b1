#pragma once

#include "CatalogSite.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class CatalogStore;

// The operator's moderation page at /moderate: the queue with previews, who sent each puzzle
// and from where, and a button each to approve, reject or delete, which post back with a form
// token. Open from the site's own machine, or after logging in with the password set by
// `kv-admin set-moderator-password` (see ModeratorAccess).
class ModerationPage
{
public:
    using Response = CatalogSite::Response;

    ModerationPage(CatalogStore &store, QString dataFolder)
        : m_store(store)
        , m_data(std::move(dataFolder))
    { }

    Response handle(const QHash<QString, QString> &environment, const QByteArray &body);

private:
    Response queue(const QHash<QString, QString> &environment, const QString &news);
    Response logIn(const QString &password);
    Response act(const QHash<QString, QString> &environment, const QHash<QString, QString> &form);
    Response unavailable(const QString &problem);

    CatalogStore &m_store;
    QString m_data;
};
