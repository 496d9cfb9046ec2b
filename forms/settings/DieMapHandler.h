#pragma once
// The CH/CE map handler: the click of all twelve map boxes on the RD page,
// also run by the die remap after it has set those boxes.
class TMainForm;

void CHMAP0_CBClick(TMainForm& form);
