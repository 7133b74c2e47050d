/*
 * Defines the sentinel error that Chained::Run recognises and turns into success.
 */
#include "commands/common/chain.h"

namespace cmdcommon {

const base::Error ErrStopChain = base::Error::New("the chain ends here");

}  // namespace cmdcommon
