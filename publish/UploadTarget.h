#pragma once

#include <QString>
#include <QUrl>

// Where uploads go. Normally the community site; while a file "local.txt" lies in the program's
// folder, the site named on the file's first line instead: "http://host[:port][/path]" or
// "https://…" (the scheme may be left out for http; a path is kept, a query is not), or
// http://127.0.0.1:8080 when that line is empty or is no usable http or https address. The folder
// is a parameter so that callers and tests choose it; the program passes
// QCoreApplication::applicationDirPath().
namespace UploadTarget {

inline constexpr char CommunitySite[] = "http://puzzles.pictavia.example.org";
inline constexpr char TestServer[] = "http://127.0.0.1:8080";
inline constexpr char UploadPath[] = "/cgi-bin/kv-upload.pl";
inline constexpr char RegisterPath[] = "/register.html";

// The site's root ("http[s]://host[:port][/path]", without a trailing "/").
QUrl siteRoot(const QString &programFolder);
// The upload address: the site's root with "/cgi-bin/kv-upload.pl".
QUrl uploadUrl(const QString &programFolder);
// The page on user ids: the site's root with "/register.html".
QUrl registerUrl(const QString &programFolder);

}
