/*
 * Declares the TTimer tests in a header so that another source file can construct the class; Qt
 * Test calls the private slots, taking rows from a matching _data slot.
 */
#pragma once

#include <QObject>

class TTimerTest : public QObject {
    Q_OBJECT

private slots:
    void startsEnabledButNeedsAHandlerBeforeItRuns();
    void settingAPropertyToItsValueDoesNothing();
    void asksItsEngineOnceForEachChange_data();
    void asksItsEngineOnceForEachChange();
    void firesRepeatedlyWhileEnabledAndNeverEarly();
    void disablingCancelsThePendingExpiry();
    void aHandlerThatDisablesTheTimerRunsOnce();
    void noSystemTimerMeansOutOfResourcesAndNothingPending();
    void eventsInTheLastMomentsComeFirst_data();
    void eventsInTheLastMomentsComeFirst();
};
