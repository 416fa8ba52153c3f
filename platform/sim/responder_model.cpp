/*
 * Refuses any setting key for a responder, naming it in the error.
 */
#include "platform/sim/responder_model.h"

namespace sim {

bool ResponderModel::SetOwn(const std::string& key, const std::string&, std::string* error) {
    *error = "a responder has no setting '" + key + "'";
    return false;
}

}  // namespace sim
