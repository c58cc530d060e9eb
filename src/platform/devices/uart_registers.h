// The 8250/16550 UART as a PC program addresses it: where the four COM ports sit and on which
// interrupt lines, the register offsets from a port's base and the bits of each register. The
// UART model and a driver written for the chip use these same names.
#pragma once
#include <cstdint>

namespace pc::uart {

// COM1-COM4: base address and standard interrupt line. Two ports share each line.
constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrq[4] = {4, 3, 4, 3};

constexpr uint32_t kClockHz = 115200;  // the line speed of divisor 1

// Register offsets from the base address.
constexpr uint16_t kData = 0;          // RBR (read) / THR (write); divisor low byte with DLAB
constexpr uint16_t kIntEnable = 1;     // IER; divisor high byte with DLAB
constexpr uint16_t kIntIdent = 2;      // IIR (read)
constexpr uint16_t kFifoControl = 2;   // FCR (write)
constexpr uint16_t kLineControl = 3;   // LCR
constexpr uint16_t kModemControl = 4;  // MCR
constexpr uint16_t kLineStatus = 5;    // LSR
constexpr uint16_t kModemStatus = 6;   // MSR
constexpr uint16_t kScratch = 7;
constexpr uint16_t kRegisterCount = 8;

// IER
constexpr uint8_t kIerReceivedData = 0x01, kIerThrEmpty = 0x02, kIerLineStatus = 0x04,
                  kIerModemStatus = 0x08, kIerMask = 0x0F;

// IIR: bit 0 clear while an interrupt is pending, bits 1-3 say which, bits 6-7 show the FIFOs.
constexpr uint8_t kIirNone = 0x01, kIirModemStatus = 0x00, kIirThrEmpty = 0x02,
                  kIirReceivedData = 0x04, kIirLineStatus = 0x06, kIirTimeout = 0x0C;
constexpr uint8_t kIirFifosOn = 0xC0;
// The 8250's identification bits: on a 16550 a character timeout reads as received data.
constexpr uint8_t kIirIdMask8250 = 0x07;

// FCR
constexpr uint8_t kFcrEnable = 0x01, kFcrClearReceive = 0x02, kFcrTriggerMask = 0xC0;
constexpr uint8_t kFcrTrigger1 = 0x00, kFcrTrigger4 = 0x40, kFcrTrigger8 = 0x80,
                  kFcrTrigger14 = 0xC0;

// LCR: word length 5 + bits 0-1, then stop bits, parity, break and the divisor latch.
constexpr uint8_t kLcrWordLengthMask = 0x03, kLcrTwoStop = 0x04, kLcrParityOn = 0x08,
                  kLcrParityEven = 0x10, kLcrParityStick = 0x20, kLcrBreak = 0x40,
                  kLcrDlab = 0x80;

// MCR
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08,
                  kMcrLoop = 0x10, kMcrMask = 0x1F;

// LSR
constexpr uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20, kLsrTransmitterEmpty = 0x40;

// MSR: changes in bits 0-3, the lines' states in bits 4-7.
constexpr uint8_t kMsrDeltaCts = 0x01, kMsrDeltaDsr = 0x02, kMsrDeltaDcd = 0x08,
                  kMsrDeltaMask = 0x0F;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRing = 0x40, kMsrDcd = 0x80,
                  kMsrLinesMask = 0xF0;

}  // namespace pc::uart
