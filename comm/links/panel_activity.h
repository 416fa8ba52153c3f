#pragma once
// PanelActivity: the front panel as the communication links tell it of traffic (the panel's
// activity mark). The links call MarkPanelActivity; the wiring hands the panel's side over.

class PanelActivity {
public:
    virtual ~PanelActivity() = default;
    // Traffic seen on a link.
    virtual void MarkActivity() = 0;
};

// The panel the links tell (null: none).
void SetPanelActivity(PanelActivity* activity);
// Tells the panel, when there is one.
void MarkPanelActivity();
