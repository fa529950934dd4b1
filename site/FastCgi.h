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
    GetValues = 9,
    GetValuesResult = 10,
    UnknownType = 11,
};
constexpr int HeaderBytes = 8;
constexpr int MaxContentBytes = 65535;
// A request's parameters past this size are not kept: the web server sends a few kilobytes, so
// more is a fault or an attack, answered 400 without holding it all.
constexpr int MaxParamsBytes = 256 * 1024;
// A request's body (STDIN) is kept up to this size: the catalogue's forms are a few short
// fields; a larger body is answered 413 without holding it.
constexpr int MaxStdinBytes = 64 * 1024;

// The name-value pairs of a PARAMS stream; nothing when a length runs past the end.
std::optional<QHash<QString, QString>> parseParams(QByteArrayView stream);
// One name-value pair as PARAMS and GET_VALUES_RESULT carry them.
QByteArray nameValue(QByteArrayView name, QByteArrayView value);
// One record with `content` (at most MaxContentBytes), padded to a multiple of 8 bytes.
QByteArray record(quint8 type, quint16 requestId, QByteArrayView content);
// The whole answer to a request: `output` (a CGI program's output) in STDOUT records, the empty
// STDOUT record and END_REQUEST with status 0.
QByteArray response(quint16 requestId, QByteArrayView output);

// Whether descriptor `fd` is a listening socket: the web server started this program as its
// FastCGI application.
bool isListeningSocket(int fd);

// Given a request's parameters and its body, answers CGI output.
using Handler = std::function<QByteArray(const QHash<QString, QString> &, const QByteArray &)>;

// Answers the requests that arrive on the connected socket `fd` with `handler`, one at a time,
// until the peer closes it, breaks it, sends something that is not FastCGI, or ends a request
// without asking to keep the connection. A peer that goes away mid-answer ends the loop (no
// SIGPIPE); an aborted request is answered with END_REQUEST once and its later records ignored.
// GET_VALUES is answered (one connection, one request at a time, no multiplexing), other
// management records with UNKNOWN_TYPE. Does not close `fd`.
void serveConnection(int fd, const Handler &handler);

// Accepts connections on the listening socket `fd` and answers each request with `handler`
// until accepting fails.
void serve(int fd, const Handler &handler);

}
