/*
 * Builds a dialog handler for the join: the overlap prompt gets the given millimetres and is
 * accepted, and the joining dialog gets its first offered trace chosen before uniting.
 */
#include "support/gui/JoinDialogs.h"

#include "profile/UniteTraceDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QInputDialog>
#include <QPushButton>

namespace testsupport {

DialogInterceptor::Handler answerJoinDialogs(double overlapMm)
{
    return [overlapMm](QDialog *dialog) {
        if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            input->setDoubleValue(overlapMm);
            input->accept();
        } else if (auto *unite = qobject_cast<UniteTraceDialog *>(dialog)) {
            // Needs at least one trace offered in the button group.
            unite->traceButtons()->buttons().first()->click();
            unite->uniteButton()->click();
        }
    };
}

} // namespace testsupport
