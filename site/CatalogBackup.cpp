/*
 * Writes a catalogue to a JSON-lines backup and reads one back. exportTo streams each row that
 * store.readAll hands it into a QSaveFile, between a header line naming the format, version and
 * tables and an end line holding the row count. The target file is replaced only when every line
 * has been written. read checks that same shape line by line and refuses any file that breaks it.
 * missingPuzzles and statesSummary only inspect rows that read has returned.
 */
#include "CatalogBackup.h"

#include <cmath>
#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace CatalogBackup {

namespace {

// read refuses a first line whose format name or version differs from these.
const QString Format = QStringLiteral("pictavia-site-catalogue");
constexpr int FormatVersion = 1;

QByteArray line(const QJsonObject &object)
{
    // Compact JSON has no newline inside an object, so each record fills exactly one line, which
    // read splits with readLine.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A JSON value as the database takes it: whole numbers as integers, not as doubles.
QVariant columnValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // 9.0e15 is below 2^53, so a double under it holds its integer exactly: 3.0 becomes qint64
        // 3, while 2.5 or 1e16 stays a double.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QVariant(qint64(number));
        return QVariant(number);
    }
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    return value.toVariant();
}

}

qint64 exportTo(CatalogStore &store, const QString &path, QString *error)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return -1;
    }
    file.write(line(
        { { QStringLiteral("catalogue"), Format },
          { QStringLiteral("version"), FormatVersion },
          { QStringLiteral("tables"), QJsonArray::fromStringList(CatalogStore::siteTables()) } }));
    qint64 rows = 0;
    const bool read = store.readAll([&](const TableRow &row) {
        QJsonObject values;
        for (auto it = row.values.cbegin(); it != row.values.cend(); ++it)
            values.insert(it.key(), QJsonValue::fromVariant(it.value()));
        ++rows;
        // A failed write makes the callback answer false. If the store then reports no error of
        // its own, the file's error is given instead.
        return file.write(line(
                   { { QStringLiteral("table"), row.table }, { QStringLiteral("row"), values } }))
            > 0;
    });
    if (!read) {
        *error = store.error().isEmpty()
            ? QStringLiteral("cannot write %1: %2").arg(path, file.errorString())
            : store.error();
        // Drops the temporary file, so an earlier backup at `path` stays as it was.
        file.cancelWriting();
        return -1;
    }
    // Without this line, read treats the file as cut short.
    file.write(line({ { QStringLiteral("end"), rows } }));
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return -1;
    }
    return rows;
}

std::optional<std::vector<TableRow>> read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const auto refuse = [&](qint64 lineNumber, const QString &why) {
        *error = QStringLiteral("%1 is not a whole catalogue backup (line %2: %3)")
                     .arg(path)
                     .arg(lineNumber)
                     .arg(why);
        return std::nullopt;
    };
    std::vector<TableRow> rows;
    QStringList tables;
    bool ended = false;
    qint64 number = 0;
    while (!file.atEnd()) {
        const QByteArray text = file.readLine();
        ++number;
        // Anything after the end line, even one more line, makes the whole file refused.
        if (ended)
            return refuse(number, QStringLiteral("more after the last line"));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
        if (!document.isObject())
            return refuse(number,
                          parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                       : QStringLiteral("no "
                                                                                        "object"));
        const QJsonObject object = document.object();
        if (number == 1) {
            if (object.value(QStringLiteral("catalogue")).toString() != Format)
                return refuse(number, QStringLiteral("not a backup made by kv-admin export"));
            if (object.value(QStringLiteral("version")).toInt() != FormatVersion)
                return refuse(number,
                              QStringLiteral("a backup format this program does not "
                                             "read"));
            for (const QJsonValue &table : object.value(QStringLiteral("tables")).toArray())
                tables << table.toString();
            continue;
        }
        if (object.contains(QStringLiteral("end"))) {
            // toInteger(-1) never matches a count, so a missing or non-integer end is refused.
            // Three rows need {"end":3}.
            if (object.value(QStringLiteral("end")).toInteger(-1) != qint64(rows.size()))
                return refuse(number, QStringLiteral("the count of rows does not match"));
            ended = true;
            continue;
        }
        TableRow row { object.value(QStringLiteral("table")).toString(), {} };
        const QJsonObject values = object.value(QStringLiteral("row")).toObject();
        // Row objects with no columns are refused too.
        if (!tables.contains(row.table) || values.isEmpty())
            return refuse(number, QStringLiteral("a row of no listed table"));
        for (auto it = values.begin(); it != values.end(); ++it)
            row.values.insert(it.key(), columnValue(it.value()));
        rows.push_back(std::move(row));
    }
    if (!ended)
        return refuse(number, QStringLiteral("the file ends early, without its last line"));
    return rows;
}

QStringList missingPuzzles(const std::vector<TableRow> &rows, const QString &dataFolder)
{
    const QDir published(QDir(dataFolder).filePath(QStringLiteral("www/p")));
    QStringList missing;
    for (const TableRow &row : rows) {
        if (row.table != QLatin1String("puzzles"))
            continue;
        const QString id = row.values.value(QStringLiteral("id")).toString();
        // An id is a folder name here: anything but the usual form counts as missing.
        if (!CatalogRecord::isId(id) || !QFileInfo(published.filePath(id)).isDir())
            missing << id;
    }
    return missing;
}

QString statesSummary(const std::vector<TableRow> &rows)
{
    // std::map orders states by name, so the summary lists "approved" before "pending".
    std::map<QString, int> states;
    for (const TableRow &row : rows) {
        if (row.table == QLatin1String("puzzles"))
            ++states[row.values.value(QStringLiteral("status")).toString()];
    }
    QStringList parts;
    for (const auto &[state, count] : states)
        parts << QStringLiteral("%1 %2").arg(count).arg(state);
    return parts.isEmpty() ? QStringLiteral("no puzzles") : parts.join(QStringLiteral(", "));
}

}
