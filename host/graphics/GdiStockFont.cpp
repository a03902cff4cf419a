// The stock font a new context holds: a bare font object until the text module gives it a face.
#include "host/graphics/GdiObjects.h"

namespace host {

GdiObject* StockFont(int) { return new FontObject(); }

}  // namespace host
