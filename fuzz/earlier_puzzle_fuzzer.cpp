// The page of an earlier puzzle in the output folder, which may be anything the user put there:
// whatever it holds, the files it names are bare names in that folder.
#include "EarlierPuzzle.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writtenInput(QStringLiteral("puzzle.htm"), data, size);
    for (const int nameLength : { 1, 6 }) {
        const EarlierPuzzle earlier(fuzzFolder().path() + u'/', nameLength);
        for (const QString &file : earlier.files()) {
            if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\') || file == u".."
                || file == u".")
                std::abort();
        }
    }
    return 0;
}
