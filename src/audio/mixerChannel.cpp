#include "audio/mixerChannel.h"

mixerChannel::mixerChannel(const wxString& name_, const wxString& deviceCaption_)
    : name(name_), deviceCaption(deviceCaption_)
{
}

mixerChannel::~mixerChannel() = default;
