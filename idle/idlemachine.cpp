/*
 * Keeps four flags that decide when StartSaver is returned. That answer only asks for a start:
 * nothing counts as running or shown until saverStarted() is called.
 */
#include "idlemachine.h"

IdleMachine::Step IdleMachine::idleBegan(const bool &inhibited)
{
    m_idle = true;
    m_inhibited = inhibited;
    if (inhibited || m_saverRunning || m_shown)
        return Nothing;
    return StartSaver;
}

void IdleMachine::idleEnded()
{
    m_idle = false;
    m_inhibited = false;
    m_shown = false;
}

IdleMachine::Step IdleMachine::inhibitionLifted()
{
    if (!m_inhibited)
        return Nothing;
    m_inhibited = false;
    if (!m_idle || m_saverRunning || m_shown)
        return Nothing;
    return StartSaver;
}

void IdleMachine::saverStarted()
{
    m_saverRunning = true;
    m_shown = true;
}

void IdleMachine::saverEnded()
{
    // m_shown stays set, which blocks another start until idleEnded().
    m_saverRunning = false;
}
