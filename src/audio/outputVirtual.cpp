#include "audio/outputVirtual.h"

outputVirtual::outputVirtual(const wxString& name_) : mixerChannel(name_, wxString()) {}

outputVirtual::~outputVirtual() = default;

bool outputVirtual::ConnectOutput(unsigned int)
{
    // There is no sound path yet that a connection could join.
    return false;
}

bool outputVirtual::DisconnectOutput(vltAudioOutput*)
{
    return true;
}

bool outputVirtual::DisconnectAll()
{
    return true;
}
