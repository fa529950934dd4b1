// A language file, as a translator may send one: loaded, its texts looked up.
#include "FuzzInput.h"
#include "ZorenLanguage.h"
#include "ZorenSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    makeApplication();
    const QString path = writtenInput(QStringLiteral("fuzz.lng"), data, size);
    ZorenLanguage language(path);
    language.Get(QStringLiteral("Create Puzzle"), QStringLiteral("MainWindow.PushButton.Create"));
    language.Get(QStringLiteral("Locale"), QStringLiteral("Application.Locale"));
    language.Get(QStringLiteral("%1 x %2"), QStringLiteral("MainWindow.Msg.Size"));
    return 0;
}
