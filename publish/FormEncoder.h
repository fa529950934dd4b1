#pragma once

#include "FormMap.h"

#include <QByteArray>
#include <QByteArrayView>

// The body encoding of the upload ("application/x-www-form-urlencoded" as the community site
// reads it). Only 24 characters are escaped, as "%" and two upper-case hexadecimal digits:
//   % & = , / \ ] [ { } ` ~ - _ ( ) * ^ $ # ! + CR LF
// then every space becomes "+". Every other byte, also 0x00-0x1F and 0x7F-0xFF, goes raw: file
// contents travel nearly as they are, and the site decodes exactly these escapes.
namespace FormEncoder {

QByteArray encode(QByteArrayView text);
// The fields as "name=value" pairs joined by "&", in the map's order.
QByteArray encodeForm(const FormMap &form);

}
