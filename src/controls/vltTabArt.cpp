/*
 * Tab art that copies itself on clone and adds no border space.
 */
#include "controls/vltTabArt.h"

wxAuiTabArt* vltTabArt::Clone()
{
    return new vltTabArt(*this);
}

int vltTabArt::GetAdditionalBorderSpace(wxWindow*)
{
    return 0;
}
