#pragma once

#include "CatalogSite.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class CatalogStore;

// The makers' own pages, both plain forms that post to themselves:
//   /register.html  pick a name, get a private key (shown once) for the program's "User ID"
//   /maker/         give the key, see your puzzles with their state, delete one
// The key travels only in a POST body, never in an address, and no page that shows it is cached.
class MakerForms
{
public:
    using Response = CatalogSite::Response;

    MakerForms(CatalogStore &store, QString dataFolder)
        : m_store(store)
        , m_data(std::move(dataFolder))
    { }

    Response registerPage(const QHash<QString, QString> &environment, const QByteArray &body);
    Response makerPage(const QHash<QString, QString> &environment, const QByteArray &body);

private:
    Response unavailable();

    CatalogStore &m_store;
    QString m_data;
};
