/*
 * Declares a Qt Test class whose private slots run as test cases; the slot ending in _data
 * supplies the rows for its namesake.
 */
#pragma once

#include <QObject>

class TTimerTest : public QObject {
    Q_OBJECT

private slots:
    void startsEnabledButNeedsAHandlerBeforeItRuns();
    void settingAPropertyToItsValueDoesNothing();
    void firesRepeatedlyWhileEnabledAndNeverEarly();
    void disablingCancelsThePendingExpiry();
    void aHandlerThatDisablesTheTimerRunsOnce();
    void noSystemTimerMeansOutOfResourcesAndNothingPending();
    void eventsInTheLastMomentsComeFirst_data();
    void eventsInTheLastMomentsComeFirst();
};
