#include "extract/template_building.h"

#include "template.h"

namespace brellin {

void buildTemplate(const EngineSession& session, std::span<uint8_t>, std::span<const uint8_t>,
                   std::span<uint8_t> workRecord) {
    encodeTemplate(workRecord, session.templateSize, session.width / 2, session.height / 2, {});
}

}  // namespace brellin
