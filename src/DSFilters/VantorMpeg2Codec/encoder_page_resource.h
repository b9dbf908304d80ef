// Resource and control ids of the encoder's property page, shared by the
// page's code and its dialog template (plain defines: windres reads this too).
// Hosts and tests find the controls by these ids.
#pragma once

#define IDD_VANTOR_ENCODER_PAGE 200

#define IDC_VANTOR_STREAM_TYPE 1001
#define IDC_VANTOR_BIT_RATE 1002
#define IDC_VANTOR_RATE_CONTROL 1003
#define IDC_VANTOR_GOP_LENGTH 1004
#define IDC_VANTOR_REF_DISTANCE 1005
#define IDC_VANTOR_LABEL 1006
#define IDC_VANTOR_STATUS 1007
