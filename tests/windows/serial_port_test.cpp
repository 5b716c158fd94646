/*
 * Checks the serial driver without a serial line: settings are applied to a DCB held in memory,
 * device names are compared as text, and the one open is of a port number expected to be absent.
 */
#include <gtest/gtest.h>

#include "comm/serial_port_win32.h"

namespace {

TEST(SerialLine, SettingsTakeRateParityAndBits) {
    struct Case {
        std::int32_t rate;
        char parity;
        int data_bits;
        DWORD want_rate;
        BYTE want_parity;
    };
    const Case cases[] = {
        {11520, 'N', 8, 115200, NOPARITY},  // the short form of 115200
        {-1, 'N', 8, 2400, NOPARITY},       // negative keeps the rate
        {38400, 'S', 8, 38400, NOPARITY},   // an unknown parity is none
        {9600, 'E', 7, 9600, EVENPARITY},  {9600, 'O', 7, 9600, ODDPARITY},
        {9600, 'M', 7, 9600, MARKPARITY},  {0, 'N', 8, 0, NOPARITY},
    };
    for (const Case& c : cases) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // These starting values make an untouched field show: rate -1 must leave 2400, while two
        // stop bits and disabled DTR must both be overwritten.
        dcb.BaudRate = 2400;
        dcb.StopBits = TWOSTOPBITS;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        apply_serial_line(dcb, c.rate, c.parity, c.data_bits);
        EXPECT_EQ(dcb.BaudRate, c.want_rate) << c.rate;
        EXPECT_EQ(dcb.Parity, c.want_parity) << c.parity;
        // The parity flag must agree with the parity kind: 'E' sets it, while 'S' falls back to
        // NOPARITY and leaves it clear.
        EXPECT_EQ(dcb.fParity != 0, c.want_parity != NOPARITY) << c.parity;
        EXPECT_EQ(dcb.ByteSize, c.data_bits);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);  // always one stop bit
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    }
}

TEST(SerialPort, PortNumbersNameTheirDevice) {
    EXPECT_EQ(serial_device_name(3), "\\\\.\\COM3");
    // Windows opens COM10 and above only through the device prefix; COM3 would also open without
    // it.
    EXPECT_EQ(serial_device_name(12), "\\\\.\\COM12");
}

TEST(SerialPort, APortThatIsNotThereFailsToOpenAndStartsNothing) {
    SerialPort port;
    EXPECT_FALSE(port.open(199, 38400, 8, 'N', 1));
    EXPECT_EQ(port.port_number(), 199);
    EXPECT_FALSE(port.is_ok());
    EXPECT_FALSE(port.workers_running());
    EXPECT_FALSE(port.carrier());
    std::uint8_t b = 0;
    // Starting at -1 shows that the zero count was stored by the call.
    std::int32_t n = -1;
    port.read_block(&b, 1, n);  // returns at once: no carrier
    EXPECT_EQ(n, 0);
}

}  // namespace
