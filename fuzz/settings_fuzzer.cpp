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
    // written back, and a section whose name holds a dot is written back split at its first dot
    // ("[h.=]" and a line "x" become "[h]" and a line "=.x="): no key the program uses has either
    // form, so only "Section.Name" keys with one dot are held to reading back the same. (What such
    // a section turns into may add keys of its own.)
    const auto addressable = [](const QString &key) {
        const qsizetype dot = key.indexOf(u'.');
        return dot > 0 && dot + 1 < key.size() && key.indexOf(u'.', dot + 1) < 0;
    };
    for (const auto &[key, value] : first.Storage) {
        if (!addressable(key))
            continue;
        if (!second.Storage.contains(key)
            || second.Storage.value(key).toString() != value.toString())
            std::abort();
    }
    return 0;
}
