#pragma once

#include "platform/DialogRunner.h"

namespace testsupport {

// Answers the dialogs of "Соединить трассы" for a DialogInterceptor as a user does: the overlap
// (mm) entered and accepted; in the joining dialog the first trace offered chosen and
// "Соединить" clicked.
//
//     DialogInterceptor interceptor(answerJoinDialogs());
//     list.joinTraces(left->id);
DialogInterceptor::Handler answerJoinDialogs(double overlapMm = 1.0);

} // namespace testsupport
