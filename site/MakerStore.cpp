/*
 * Reads and changes the catalogue's makers through the CatalogStore it borrows, each call under a
 * SocketDeadline watch taken from that store. The writes add, rename and revoke open a transaction
 * with beginWrite, roll it back on every refusal or failure, and report failures through the
 * store's fail() with a short reason and the driver's detail. add also keeps a registrations table
 * of client and time in the same transaction, to cap sign-ups per client address. The reads clear
 * the store's error first, so an empty result with no error means nothing matched.
 */
#include "MakerStore.h"

#include "CatalogStore.h"
#include "MakerName.h"
#include "SocketDeadline.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Expects the columns in the order name, key_hash, registered, as every SELECT here lists them;
// registered is kept as milliseconds since the epoch and comes back as a UTC time.
Maker makerFrom(const QSqlQuery &query)
{
    Maker maker;
    maker.name = query.value(0).toString();
    maker.keyHash = query.value(1).toString();
    maker.registered = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong(), Qt::UTC);
    return maker;
}

}

MakerStore::Outcome MakerStore::add(const QString &name, const QString &keyHash,
                                    const QString &client, const QDateTime &now)
{
    const SocketDeadline::Watch watch(m_store.m_deadline.get());
    QSqlDatabase database = m_store.db();
    if (!m_store.beginWrite()) {
        m_store.fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
        return Outcome::Failed;
    }
    // With now at 12:00:00, rows stamped before 11:00:00 are deleted below and those from the last
    // hour are counted.
    const qint64 hourAgo = now.addSecs(-3600).toMSecsSinceEpoch();
    QSqlQuery query(database);
    // The query's error is read before the rollback so that the reported detail is the failing
    // statement's, and the transaction is closed before the method returns.
    const auto failed = [&](const QString &what) {
        const QString detail = query.lastError().text();
        database.rollback();
        m_store.fail(what, detail);
        return Outcome::Failed;
    };
    // Older registrations no longer count against anyone.
    query.prepare(QStringLiteral("DELETE FROM registrations WHERE registered < ?"));
    query.addBindValue(hourAgo);
    if (!query.exec())
        return failed(QStringLiteral("cannot count registrations"));
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM registrations WHERE client = ?"));
    query.addBindValue(client);
    if (!query.exec() || !query.next())
        return failed(QStringLiteral("cannot count registrations"));
    // With RegistrationsPerHour rows already in the hour, the sixth attempt is refused; the
    // pruning above is rolled back with it and simply happens again on the next call.
    if (query.value(0).toInt() >= RegistrationsPerHour) {
        database.rollback();
        return Outcome::TooMany;
    }
    // Names clash by MakerName::key, not by exact spelling, so two spellings with one key cannot
    // both be kept.
    query.prepare(QStringLiteral("SELECT 1 FROM makers WHERE name_key = ?"));
    query.addBindValue(MakerName::key(name));
    if (!query.exec())
        return failed(QStringLiteral("cannot look up the name"));
    if (query.next()) {
        database.rollback();
        return Outcome::NameTaken;
    }
    query.prepare(QStringLiteral(
        "INSERT INTO makers (key_hash, name, name_key, registered) VALUES (?, ?, ?, ?)"));
    for (const QVariant &value :
         { QVariant(keyHash), QVariant(name), QVariant(MakerName::key(name)),
           QVariant(now.toMSecsSinceEpoch()) })
        query.addBindValue(value);
    if (!query.exec())
        return failed(QStringLiteral("cannot keep the maker"));
    // Written only after the maker row went in, in the same transaction, so refused or failed
    // attempts never use up the client's hourly allowance.
    query.prepare(QStringLiteral("INSERT INTO registrations (client, registered) VALUES (?, ?)"));
    query.addBindValue(client);
    query.addBindValue(now.toMSecsSinceEpoch());
    if (!query.exec())
        return failed(QStringLiteral("cannot keep the maker"));
    if (!database.commit()) {
        // A name registered at the same moment elsewhere ends here, as the unique key refuses it.
        const QString detail = database.lastError().text();
        database.rollback();
        m_store.fail(QStringLiteral("cannot keep the maker"), detail);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

// nullopt comes both when nothing matches and on failure; only a failure leaves a reason in the
// store's error().
std::optional<Maker> MakerStore::byKeyHash(const QString &keyHash)
{
    const SocketDeadline::Watch watch(m_store.m_deadline.get());
    m_store.m_error.clear();
    QSqlQuery query(m_store.db());
    query.prepare(
        QStringLiteral("SELECT name, key_hash, registered FROM makers WHERE key_hash = ?"));
    query.addBindValue(keyHash);
    if (!query.exec()) {
        m_store.fail(QStringLiteral("cannot read the makers"), query.lastError().text());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return makerFrom(query);
}

// The lookup goes by the name's key, so any spelling with that key finds the maker, and the stored
// spelling is what comes back.
std::optional<Maker> MakerStore::byName(const QString &name)
{
    const SocketDeadline::Watch watch(m_store.m_deadline.get());
    m_store.m_error.clear();
    QSqlQuery query(m_store.db());
    query.prepare(
        QStringLiteral("SELECT name, key_hash, registered FROM makers WHERE name_key = ?"));
    query.addBindValue(MakerName::key(name));
    if (!query.exec()) {
        m_store.fail(QStringLiteral("cannot read the makers"), query.lastError().text());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return makerFrom(query);
}

// The subquery counts each maker's puzzles whose maker_key equals its key_hash, read as the fourth
// column. On failure the empty vector returns with the reason in error().
std::vector<Maker> MakerStore::all()
{
    const SocketDeadline::Watch watch(m_store.m_deadline.get());
    m_store.m_error.clear();
    QSqlQuery query(m_store.db());
    query.setForwardOnly(true);
    std::vector<Maker> makers;
    if (!query.exec(QStringLiteral(
            "SELECT m.name, m.key_hash, m.registered, (SELECT COUNT(*) FROM puzzles p WHERE "
            "p.maker_key = m.key_hash) FROM makers m ORDER BY m.name_key"))) {
        m_store.fail(QStringLiteral("cannot read the makers"), query.lastError().text());
        return makers;
    }
    while (query.next()) {
        makers.push_back(makerFrom(query));
        makers.back().puzzles = query.value(3).toInt();
    }
    return makers;
}

MakerStore::Outcome MakerStore::rename(const QString &name, const QString &newName)
{
    const SocketDeadline::Watch watch(m_store.m_deadline.get());
    QSqlDatabase database = m_store.db();
    if (!m_store.beginWrite()) {
        m_store.fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
        return Outcome::Failed;
    }
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT 1 FROM makers WHERE name_key = ?"));
    query.addBindValue(MakerName::key(newName));
    // A different key already in use refuses the rename; when both keys are equal the row found is
    // the maker itself. NameTaken is checked before anything shows whether the old name exists.
    bool ok = query.exec();
    // A new spelling of the same name is no clash with itself.
    if (ok && query.next() && MakerName::key(newName) != MakerName::key(name)) {
        database.rollback();
        return Outcome::NameTaken;
    }
    // Zero rows changed after a good commit means no maker had the old name's key, reported as
    // Missing.
    int changed = 0;
    if (ok) {
        query.prepare(
            QStringLiteral("UPDATE makers SET name = ?, name_key = ? WHERE name_key = ?"));
        query.addBindValue(newName);
        query.addBindValue(MakerName::key(newName));
        query.addBindValue(MakerName::key(name));
        ok = query.exec();
        changed = ok ? query.numRowsAffected() : 0;
    }
    if (!ok || !database.commit()) {
        // When ok is true the statement ran and the commit failed, so the database holds the
        // reason; otherwise the query does.
        const QString detail = ok ? database.lastError().text() : query.lastError().text();
        database.rollback();
        m_store.fail(QStringLiteral("cannot rename %1").arg(name), detail);
        return Outcome::Failed;
    }
    return changed > 0 ? Outcome::Done : Outcome::Missing;
}

MakerStore::Outcome MakerStore::revoke(const QString &name)
{
    const SocketDeadline::Watch watch(m_store.m_deadline.get());
    QSqlDatabase database = m_store.db();
    if (!m_store.beginWrite()) {
        m_store.fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
        return Outcome::Failed;
    }
    QSqlQuery query(database);
    // Only the makers row is deleted here, matched by the name's key so any spelling with that key
    // revokes; the puzzles table is not touched.
    query.prepare(QStringLiteral("DELETE FROM makers WHERE name_key = ?"));
    query.addBindValue(MakerName::key(name));
    const bool ok = query.exec();
    const int removed = ok ? query.numRowsAffected() : 0;
    if (!ok || !database.commit()) {
        const QString detail = ok ? database.lastError().text() : query.lastError().text();
        database.rollback();
        m_store.fail(QStringLiteral("cannot revoke %1").arg(name), detail);
        return Outcome::Failed;
    }
    // Zero rows removed means no maker had that key: Missing, with the empty transaction
    // committed.
    return removed > 0 ? Outcome::Done : Outcome::Missing;
}
