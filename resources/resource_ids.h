/* Identifiers of the plug-in's resources (strings in strings.inc, dialog templates in
 * optifix.rc). Plain defines: the resource compiler reads this file too. */
#ifndef OPTIFIX_RESOURCE_IDS_H
#define OPTIFIX_RESOURCE_IDS_H

#define IDS_DISTORTION_NAME 103
#define IDS_DISTORTION_STRENGTH 104
#define IDS_DISTORTION_XOFFSET 105
#define IDS_DISTORTION_YOFFSET 106
#define IDS_VIGNETTING_NAME 107
#define IDS_VIGNETTING_AMOUNT 108
#define IDS_VIGNETTING_POWER 109
#define IDS_VIGNETTING_INNER 110
#define IDS_VIGNETTING_OUTER 111
#define IDS_PROFILE_NAME 112

#define IDD_VIGNETTING 101
#define IDD_DISTORTION 102

#endif
