#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

class CatalogStore;

struct Maker
{
    QString name; // as registered (or renamed by the operator)
    QString keyHash; // SHA-256 of the key, the reference puzzles carry
    QDateTime registered; // UTC
    int puzzles = 0; // filled by `all` only
};

// The makers of a catalogue: names and the hashes of their keys, kept in the catalogue's own
// database beside the puzzles. Calls fail as CatalogStore's do, with the reason in its error().
class MakerStore
{
public:
    // Registrations one client address may make in an hour.
    static constexpr int RegistrationsPerHour = 5;

    enum class Outcome { Done, Missing, NameTaken, TooMany, Failed };

    explicit MakerStore(CatalogStore &store)
        : m_store(store)
    { }

    // Keeps a new maker, unless the name (by MakerName::key) is taken or `client` has made
    // RegistrationsPerHour in the hour before `now`. The count lives in the database, so it
    // holds across processes and servers.
    Outcome add(const QString &name, const QString &keyHash, const QString &client,
                const QDateTime &now);
    std::optional<Maker> byKeyHash(const QString &keyHash);
    std::optional<Maker> byName(const QString &name);
    // Every maker with the count of their puzzles, by name.
    std::vector<Maker> all();
    Outcome rename(const QString &name, const QString &newName);
    // The key stops counting: its puzzles show as a guest's and its name is free again.
    Outcome revoke(const QString &name);

private:
    CatalogStore &m_store;
};
