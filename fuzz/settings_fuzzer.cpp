// A settings file as a user's editor may have left it: read, written back, read again. What was
// read once reads the same after saving.
#include "FuzzInput.h"
#include "ZorenSettings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    makeApplication();
    const QString path = writtenInput(QStringLiteral("fuzz.ini"), data, size);
    ZorenSettings first(path, false);
    first.LoadSettings(path);
    first.Get(QStringLiteral("MainWindow.LastImage"), QString());
    first.Get(QStringLiteral("pieceshor"), 10).toInt();

    const QString again = fuzzFolder().filePath(QStringLiteral("again.ini"));
    first.SaveSettings(again);
    ZorenSettings second(again, false);
    second.LoadSettings(again);
    // Entries without a section or a name (under "[]", or a line that begins with "=") are not
    // written back: no key the program uses has that form.
    const auto addressable = [](const QString &key) {
        const qsizetype dot = key.indexOf(u'.');
        return dot > 0 && dot + 1 < key.size();
    };
    qsizetype kept = 0;
    for (const auto &[key, value] : first.Storage) {
        if (!addressable(key))
            continue;
        ++kept;
        if (!second.Storage.contains(key)
            || second.Storage.value(key).toString() != value.toString())
            std::abort();
    }
    if (second.Storage.size() != kept)
        std::abort();
    return 0;
}
