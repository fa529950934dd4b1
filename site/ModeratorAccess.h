#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class CatalogStore;

// Who may use the moderation page: a request from the site's own machine (the loopback address,
// with no proxy's forwarding header, so a proxy on the machine does not make everyone local), or
// a browser holding a session that the operator's password opened. The password is kept as a
// salted PBKDF2-HMAC-SHA256 hash in the catalogue's facts, with the secret that signs sessions
// and form tokens; every comparison of secrets takes the same time whatever they hold.
class ModeratorAccess
{
public:
    static constexpr int Iterations = 100000;
    static constexpr int SessionSeconds = 12 * 3600;
    static constexpr const char *CookieName = "moderator";

    explicit ModeratorAccess(CatalogStore &store)
        : m_store(store)
    { }

    // "pbkdf2-sha256$ITERATIONS$SALT$HASH" (hexadecimal) of a new random salt.
    static QString hashPassword(const QString &password, int iterations = Iterations);
    static bool passwordMatches(const QString &password, const QString &stored);
    static bool sameBytes(const QByteArray &one, const QByteArray &other);
    static bool isLocal(const QHash<QString, QString> &environment);

    // Keeps the password's hash; sessions opened with an earlier one end.
    bool setPassword(const QString &password);
    bool hasPassword();
    bool checkPassword(const QString &password);

    // A session cookie's value, valid for SessionSeconds from `now` (seconds since the epoch).
    QString openSession(qint64 now);
    // Whether the request may moderate: from this machine, or with a session still valid.
    bool allowed(const QHash<QString, QString> &environment, qint64 now);
    // The token every form of the page carries, bound to the request's session.
    QString formToken(const QHash<QString, QString> &environment);
    bool tokenMatches(const QHash<QString, QString> &environment, const QString &token);

private:
    QByteArray secret();
    QString sign(const QString &text);
    static QString sessionOf(const QHash<QString, QString> &environment);

    CatalogStore &m_store;
    QByteArray m_secret;
};
