// The receiver's reading of an upload: the form body with the receiver's own rules, then the
// checks of its fields. A body that parses is checked, and a checked upload holds only bare
// file names.
#include "FormParser.h"
#include "FuzzInput.h"
#include "UploadCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = inputBytes(data, size);
    const FormParser::Result parsed = FormParser::parse(body, UploadCheck::parserRules());
    if (!parsed.ok())
        return 0;
    if (qsizetype(parsed.fields.size()) > UploadCheck::MaxFields)
        std::abort();
    const UploadCheck checked = UploadCheck::check(parsed.fields);
    for (const CheckedUpload::File &file : checked.upload.files) {
        if (file.name.isEmpty() || file.name.contains(u'/') || file.name.contains(u'\\')
            || file.name.startsWith(u'.'))
            std::abort();
    }
    return 0;
}
