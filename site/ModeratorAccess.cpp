/*
 * Hashes and checks the moderator's password with PBKDF2-HMAC-SHA256, kept as a catalogue fact,
 * and signs session cookies and form tokens with HMAC-SHA256 under a random secret kept as another
 * fact. A session is "expiry.signature"; allowed() signs the expiry again and compares in constant
 * time. sign() mixes in the stored password hash, so a new password voids every session and token
 * at once. The secret is read once per object and cached in m_secret.
 */
#include "ModeratorAccess.h"

#include "CatalogStore.h"
#include "SiteStatus.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString PasswordFact = QStringLiteral("moderator-password");
const QString SecretFact = QStringLiteral("moderator-secret");

// Counts 32-bit words from the system's random source, so 4 gives 16 bytes and 8 gives 32.
QByteArray randomBytes(int words)
{
    QByteArray bytes(words * 4, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), words);
    return bytes;
}

// PBKDF2 with HMAC-SHA256 (RFC 8018), one block: 32 bytes of key.
QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // The four appended bytes are the big-endian block index 1 that PBKDF2 puts after the salt;
    // one block gives the 32 bytes of a single SHA-256 output.
    mac.addData(salt + QByteArray("\0\0\0\1", 4));
    QByteArray block = mac.result();
    QByteArray key = block;
    // Each round MACs the previous round's output under the password and XORs it into the key;
    // with iterations of 1 the first block returns unchanged.
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(block);
        block = mac.result();
        for (qsizetype b = 0; b < key.size(); ++b)
            key[b] = char(key[b] ^ block[b]);
    }
    return key;
}

}

QString ModeratorAccess::hashPassword(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(4);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(pbkdf2(password.toUtf8(), salt, iterations).toHex()));
}

bool ModeratorAccess::passwordMatches(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    // value(1) yields an empty string for a short list instead of indexing past its end; any
    // malformed hash, including iterations below 1, simply fails to match.
    const int iterations = parts.value(1).toInt(&ok);
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256") || !ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    return sameBytes(pbkdf2(password.toUtf8(), salt, iterations),
                     QByteArray::fromHex(parts[3].toLatin1()));
}

bool ModeratorAccess::sameBytes(const QByteArray &one, const QByteArray &other)
{
    // Every byte is looked at whatever the first difference: the time tells nothing.
    unsigned difference = unsigned(one.size() ^ other.size());
    // The shorter input is padded with zeros, and the size XOR makes unequal lengths fail: sizes 2
    // and 3 give 2 ^ 3 = 1.
    const qsizetype length = std::max(one.size(), other.size());
    for (qsizetype i = 0; i < length; ++i)
        difference |= unsigned(quint8(i < one.size() ? one[i] : 0)
                               ^ quint8(i < other.size() ? other[i] : 0));
    return difference == 0;
}

bool ModeratorAccess::isLocal(const QHash<QString, QString> &env)
{
    return SiteStatus::isLocalClient(env);
}

bool ModeratorAccess::setPassword(const QString &password)
{
    return m_store.setFact(PasswordFact, hashPassword(password));
}

bool ModeratorAccess::hasPassword()
{
    return !m_store.fact(PasswordFact).isEmpty();
}

bool ModeratorAccess::checkPassword(const QString &password)
{
    const QString stored = m_store.fact(PasswordFact);
    return !stored.isEmpty() && passwordMatches(password, stored);
}

QByteArray ModeratorAccess::secret()
{
    if (m_secret.isEmpty()) {
        QString hex = m_store.fact(SecretFact);
        if (hex.isEmpty()) {
            // The first page to need it makes it; should two race, the later one's is kept
            // and the sessions of the earlier one end, which costs one more log-in.
            hex = QString::fromLatin1(randomBytes(8).toHex());
            m_store.setFact(SecretFact, hex);
            // Reading back takes whatever value the store kept, so this object signs with the
            // stored secret even when another write won.
            hex = m_store.fact(SecretFact);
        }
        m_secret = hex.toLatin1();
    }
    return m_secret;
}

QString ModeratorAccess::sign(const QString &text)
{
    // The password's hash is in what is signed, so a new password ends every session.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((text + m_store.fact(PasswordFact)).toUtf8(), secret(),
                                         QCryptographicHash::Sha256)
            .toHex());
}

QString ModeratorAccess::openSession(qint64 now)
{
    // With now at 1000 the expiry is 44200 (1000 + 12 × 3600), and the value is "44200." followed
    // by the hex signature of "session:44200".
    const QString expiry = QString::number(now + SessionSeconds);
    return expiry + QLatin1Char('.') + sign(QStringLiteral("session:") + expiry);
}

QString ModeratorAccess::sessionOf(const QHash<QString, QString> &env)
{
    const QString prefix = QLatin1String(CookieName) + QLatin1Char('=');
    // The first cookie whose trimmed text starts with the name and "=" wins; no cookie header
    // gives an empty session.
    for (const QString &cookie : env.value(QStringLiteral("HTTP_COOKIE")).split(QLatin1Char(';'))) {
        const QString trimmed = cookie.trimmed();
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size());
    }
    return {};
}

bool ModeratorAccess::allowed(const QHash<QString, QString> &env, qint64 now)
{
    if (isLocal(env))
        return true;
    const QString session = sessionOf(env);
    const qsizetype dot = session.indexOf(QLatin1Char('.'));
    // dot <= 0 rejects a missing dot (-1) and an empty expiry (0); without a password no remote
    // session counts.
    if (dot <= 0 || !hasPassword())
        return false;
    const QString expiry = session.left(dot);
    // A non-numeric expiry reads as 0 and is already past; an edited expiry no longer matches the
    // signature, which covers it.
    return expiry.toLongLong() > now
        && sameBytes(session.mid(dot + 1).toLatin1(),
                     sign(QStringLiteral("session:") + expiry).toLatin1());
}

QString ModeratorAccess::formToken(const QHash<QString, QString> &env)
{
    const QString session = sessionOf(env);
    // The "session:" and "form:" prefixes keep a session signature from passing as a form token;
    // requests without a session cookie sign "local".
    return sign(QStringLiteral("form:") + (session.isEmpty() ? QStringLiteral("local") : session));
}

bool ModeratorAccess::tokenMatches(const QHash<QString, QString> &env, const QString &token)
{
    return sameBytes(token.toLatin1(), formToken(env).toLatin1());
}
