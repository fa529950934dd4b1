#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

// The responder side of FastCGI, enough for a web server that starts the program and hands it
// one request per connection (lighttpd's mod_fastcgi): the program stays running, so each page
// costs its query and its markup, not a process start and a database connection.
//
// Records are an 8-byte header (version 1, type, request id, content length, padding length)
// followed by content and padding. A request is BEGIN_REQUEST, PARAMS records up to an empty one,
// STDIN records up to an empty one; the answer is STDOUT records, an empty one and END_REQUEST.
namespace FastCgi {

enum RecordType : quint8 {
    BeginRequest = 1,
    AbortRequest = 2,
    EndRequest = 3,
    Params = 4,
    Stdin = 5,
    Stdout = 6,
};
constexpr int HeaderBytes = 8;
constexpr int MaxContentBytes = 65535;

// The name-value pairs of a PARAMS stream; nothing when a length runs past the end.
std::optional<QHash<QString, QString>> parseParams(QByteArrayView stream);
// One record with `content` (at most MaxContentBytes), padded to a multiple of 8 bytes.
QByteArray record(quint8 type, quint16 requestId, QByteArrayView content);
// The whole answer to a request: `output` (a CGI program's output) in STDOUT records, the empty
// STDOUT record and END_REQUEST with status 0.
QByteArray response(quint16 requestId, QByteArrayView output);

// Whether descriptor `fd` is a listening socket: the web server started this program as its
// FastCGI application.
bool isListeningSocket(int fd);

// Accepts connections on the listening socket `fd` and answers each request with `handler`
// (given the request's parameters, answering CGI output), until accepting fails.
void serve(int fd, const std::function<QByteArray(const QHash<QString, QString> &)> &handler);

}
