<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Ui::QtToolkit</name>
    <message>
        <source>地址未选择</source>
        <translation>No address selected</translation>
    </message>
    <message>
        <source>Qarvel智能压力变送器调试软件</source>
        <translation>Qarvel Pressure Transmitter Tool</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>串口已经打开</source>
        <translation>The port is open already</translation>
    </message>
    <message>
        <source>错误的串口号</source>
        <translation>Invalid port number</translation>
    </message>
    <message>
        <source>串口设置错误</source>
        <translation>Port settings error</translation>
    </message>
    <message>
        <source>打开串口失败</source>
        <translation>Cannot open the port</translation>
    </message>
    <message>
        <source>关闭串口失败</source>
        <translation>Cannot close the port</translation>
    </message>
    <message>
        <source>串口设备已断开（设备被拔出或已关闭），请检查设备后重新打开串口</source>
        <translation>The serial device is gone (unplugged or closed). Check the device, then open the port again.</translation>
    </message>
    <message>
        <source>当前串口已经关闭，请重新轮询仪表</source>
        <translation>The port is closed. Open it and poll the instrument again.</translation>
    </message>
    <message>
        <source>缓冲区清除失败</source>
        <translation>Cannot clear the port&apos;s buffers</translation>
    </message>
    <message>
        <source>数据发送失败</source>
        <translation>Cannot send the data</translation>
    </message>
    <message>
        <source>发送错误</source>
        <translation>Send error</translation>
    </message>
    <message>
        <source>波特率未选择</source>
        <translation>No baud rate selected</translation>
    </message>
    <message>
        <source>输入数据不能为空</source>
        <translation>Enter a number</translation>
    </message>
    <message>
        <source>量程超出范围</source>
        <translation>Range limit outside −32768 to 32767</translation>
    </message>
    <message>
        <source>未选择小数点</source>
        <translation>No decimal places selected</translation>
    </message>
    <message>
        <source>未选择单位</source>
        <translation>No unit selected</translation>
    </message>
    <message>
        <source>错误！</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>选项 %1 的值无效：应为 zh 或 en。程序退出。</source>
        <translation>Invalid value for %1: it must be zh or en. The program ends.</translation>
    </message>
    <message>
        <source>程序已经运行！</source>
        <translation>The program is running already!</translation>
    </message>
    <message>
        <source>环境变量 %1 的值无效：应为 0 到 65535 的十进制数或 0x 开头的十六进制数。程序退出。</source>
        <translation>The environment variable %1 is invalid: it must be a decimal number from 0 to 65535 or a hexadecimal number starting with 0x. The program ends.</translation>
    </message>
</context>
<context>
    <name>Ui::frmUser</name>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>停止监测</source>
        <translation>Stop polling</translation>
    </message>
    <message>
        <source>开始监测</source>
        <translation>Start polling</translation>
    </message>
    <message>
        <source>485调试软件</source>
        <translation>RS-485 Debugger</translation>
    </message>
    <message>
        <source>通信设置</source>
        <comment>the computer&apos;s port</comment>
        <translation>Connection</translation>
    </message>
    <message>
        <source>通信设置</source>
        <comment>the transmitter&apos;s</comment>
        <translation>Device comms</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于(&amp;A)…</source>
        <translation>&amp;About…</translation>
    </message>
    <message>
        <source>通讯口：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud:</translation>
    </message>
    <message>
        <source>奇偶校验：</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <source>地址：</source>
        <translation>Addr:</translation>
    </message>
    <message>
        <source>仪表监控</source>
        <translation>Monitoring</translation>
    </message>
    <message>
        <source>通信状态：</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>广播模式改地址</source>
        <translation>Broadcast</translation>
    </message>
    <message>
        <source>目标地址</source>
        <translation>New addr</translation>
    </message>
    <message>
        <source>修改地址</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>仪表信息</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>量程下限</source>
        <translation>Lower</translation>
    </message>
    <message>
        <source>量程上限</source>
        <translation>Upper</translation>
    </message>
    <message>
        <source>小数点</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>单位：</source>
        <translation>Unit:</translation>
    </message>
    <message>
        <source>指令测试</source>
        <translation>Command test</translation>
    </message>
    <message>
        <source>发送指令</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>接受指令</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>读数据</source>
        <translation>Read value</translation>
    </message>
    <message>
        <source>读小数点</source>
        <translation>Read dec.</translation>
    </message>
    <message>
        <source>读单位</source>
        <translation>Read unit</translation>
    </message>
    <message>
        <source>仪表调零</source>
        <translation>Set zero</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>溢出</source>
        <translation>Overflow</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;版本 %2&lt;br&gt;构建 %3，%4，Qt %5&lt;/p&gt;&lt;p&gt;许可证：MIT&lt;br&gt;版权所有 © 2026 rs485-debugger 的作者&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Version %2&lt;br&gt;Build %3, %4, Qt %5&lt;/p&gt;&lt;p&gt;Licence: MIT&lt;br&gt;Copyright © 2026 the rs485-debugger authors&lt;/p&gt;</translation>
    </message>
    <message>
        <source>关于 %1</source>
        <translation>About %1</translation>
    </message>
</context>
</TS>
