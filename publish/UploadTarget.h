#pragma once

#include <QString>
#include <QUrl>

// Where uploads go. Normally the community site; while a file "local.txt" lies in the program's
// folder, a test server instead: the address on the file's first line ("http://host:port", the
// scheme may be left out, a path is ignored), or http://127.0.0.1:8080 when that line is empty or
// is no usable http address. The folder is a parameter so that callers and tests choose it; the
// program passes QCoreApplication::applicationDirPath().
namespace UploadTarget {

inline constexpr char CommunitySite[] = "http://puzzles.pictavia.example.org";
inline constexpr char TestServer[] = "http://127.0.0.1:8080";
inline constexpr char UploadPath[] = "/cgi-bin/kv-upload.pl";
inline constexpr char RegisterPath[] = "/register.html";

// The site's root ("http://host[:port]", no path).
QUrl siteRoot(const QString &programFolder);
// The upload address: the site's root with "/cgi-bin/kv-upload.pl".
QUrl uploadUrl(const QString &programFolder);
// The page on user ids: the site's root with "/register.html".
QUrl registerUrl(const QString &programFolder);

}
