/* The Wintab packet for the fields Qt's Windows platform plugin asks for (its PACKETDATA: time,
 * cursor, buttons, x, y, z, normal and tangential pressure, orientation), in Wintab's field order.
 * See wintab.h beside it for why this is here. */
#ifndef QUORVEL_PKTDEF_H
#define QUORVEL_PKTDEF_H

#if PACKETDATA != (PK_X | PK_Y | PK_BUTTONS | PK_NORMAL_PRESSURE | PK_TANGENT_PRESSURE | PK_ORIENTATION | PK_CURSOR | PK_Z | PK_TIME)
#error "this packet layout is only Qt's"
#endif

typedef struct tagPACKET {
    DWORD pkTime;
    UINT pkCursor;
    DWORD pkButtons;
    LONG pkX;
    LONG pkY;
    LONG pkZ;
    UINT pkNormalPressure;
    UINT pkTangentPressure;
    ORIENTATION pkOrientation;
} PACKET, *PPACKET, *NPPACKET, *LPPACKET;

#endif
