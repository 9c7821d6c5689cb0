<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Ui::BatchWindow</name>
    <message>
        <source>批量调试</source>
        <translation>Batch commissioning</translation>
    </message>
    <message>
        <source>批量调试正在使用串口</source>
        <translation>The batch commissioning is using the port</translation>
    </message>
    <message>
        <source>接入下一台变送器后按 下一台</source>
        <translation>Connect the next transmitter, then press Next</translation>
    </message>
    <message>
        <source>地址 %1，%2，%3</source>
        <translation>address %1, %2, %3</translation>
    </message>
    <message>
        <source>正在查找变送器…</source>
        <translation>Looking for the transmitter…</translation>
    </message>
    <message>
        <source>正在读取原设置…</source>
        <translation>Reading its settings…</translation>
    </message>
    <message>
        <source>正在写入单位、小数点和量程…</source>
        <translation>Writing unit, decimals and range…</translation>
    </message>
    <message>
        <source>正在写入地址和波特率…</source>
        <translation>Writing address and baud rate…</translation>
    </message>
    <message>
        <source>正在回读核对…</source>
        <translation>Reading back and comparing…</translation>
    </message>
    <message>
        <source>正在调零…</source>
        <translation>Zeroing…</translation>
    </message>
    <message>
        <source>正在写入记录…</source>
        <translation>Writing the record…</translation>
    </message>
    <message>
        <source>起始地址</source>
        <translation>First address</translation>
    </message>
    <message>
        <source>地址步长</source>
        <translation>Address step</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>量程下限</source>
        <translation>Range low</translation>
    </message>
    <message>
        <source>量程上限</source>
        <translation>Range high</translation>
    </message>
    <message>
        <source>小数点</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>出厂地址</source>
        <translation>Delivered address</translation>
    </message>
    <message>
        <source>出厂波特率</source>
        <translation>Delivered baud rate</translation>
    </message>
    <message>
        <source>出厂校验</source>
        <translation>Delivered parity</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>调试前（地址 @ 波特率，单位，小数点，量程）</source>
        <translation>Before (address @ baud, unit, places, range)</translation>
    </message>
    <message>
        <source>调试后（回读）</source>
        <translation>After (read back)</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>调零前 → 后</source>
        <translation>Zero: before → after</translation>
    </message>
    <message>
        <source>用时</source>
        <translation>Time taken</translation>
    </message>
    <message>
        <source>%1 须为整数（现为“%2”）</source>
        <translation>%1 must be a whole number (is “%2”)</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>未载入 %1：</source>
        <translation>%1 not loaded:</translation>
    </message>
    <message>
        <source>载入调试配置</source>
        <translation>Load commissioning profile</translation>
    </message>
    <message>
        <source>保存调试配置</source>
        <translation>Save commissioning profile</translation>
    </message>
    <message>
        <source>调试配置.json</source>
        <translation>profile.json</translation>
    </message>
    <message>
        <source>批量调试需要独占串口：将关闭当前串口并停止监测。是否继续？</source>
        <translation>Batch commissioning needs the port to itself: the open port will be closed and polling stopped. Continue?</translation>
    </message>
    <message>
        <source>串口正忙，请稍后再试</source>
        <translation>The port is busy, please try again shortly</translation>
    </message>
    <message>
        <source>请先在主窗口选择通讯口</source>
        <translation>Choose a port in the main window first</translation>
    </message>
    <message>
        <source>设备搜索正在使用串口，请等它结束</source>
        <translation>The device search is using the port; wait until it has ended</translation>
    </message>
    <message>
        <source>选择本批记录的文件夹</source>
        <translation>Choose the folder for this batch&apos;s records</translation>
    </message>
    <message>
        <source>无法建立文件夹 %1</source>
        <translation>Cannot make the folder %1</translation>
    </message>
    <message>
        <source>第 %1 台：%2，将设为地址 %3，%4</source>
        <translation>Device %1: %2, to be set to address %3, %4</translation>
    </message>
    <message>
        <source>正在取消…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>正在搜索新接入的变送器…</source>
        <translation>Searching for the newly connected transmitter…</translation>
    </message>
    <message>
        <source>等待变送器在 %1 应答…</source>
        <translation>Waiting for a transmitter to answer at %1…</translation>
    </message>
    <message>
        <source>%1 未完成：请处理后按 重试，或按 跳过</source>
        <translation>%1 not done: fix it and press Retry, or press Skip</translation>
    </message>
    <message>
        <source>本批已结束；按 下一台 开始新的一批</source>
        <translation>The batch has ended; press Next to start a new one</translation>
    </message>
    <message>
        <source>第一台开始时选择本批记录的文件夹；批量调试期间本窗口独占串口</source>
        <translation>The first device asks for the batch&apos;s records folder; while the batch runs this window has the port to itself</translation>
    </message>
    <message>
        <source>记录文件夹：%1</source>
        <translation>Records folder: %1</translation>
    </message>
    <message>
        <source>本批 %1 台，已核对 %2 台</source>
        <translation>%1 devices in this batch, %2 verified</translation>
    </message>
    <message>
        <source>调试配置（每台变送器写入的设置）</source>
        <translation>Profile (the settings each transmitter is given)</translation>
    </message>
    <message>
        <source>地址：</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>依次递增</source>
        <translation>Sequence</translation>
    </message>
    <message>
        <source>固定地址</source>
        <translation>Fixed address</translation>
    </message>
    <message>
        <source>起始地址：</source>
        <translation>First:</translation>
    </message>
    <message>
        <source>步长：</source>
        <translation>Step:</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <source>量程下限：</source>
        <translation>Range low:</translation>
    </message>
    <message>
        <source>量程上限：</source>
        <translation>Range high:</translation>
    </message>
    <message>
        <source>寄存器中的值（-32768–32767），不计小数点</source>
        <translation>The register&apos;s value (-32768–32767), without the decimal point</translation>
    </message>
    <message>
        <source>小数点：</source>
        <translation>Decimals:</translation>
    </message>
    <message>
        <source>单位：</source>
        <translation>Unit:</translation>
    </message>
    <message>
        <source>回读后调零</source>
        <translation>Zero after the read-back</translation>
    </message>
    <message>
        <source>出厂设置：</source>
        <translation>Delivered at:</translation>
    </message>
    <message>
        <source>新变送器出厂时的地址</source>
        <translation>The address a new transmitter has when delivered</translation>
    </message>
    <message>
        <source>不确定：用设备搜索查找</source>
        <translation>Not known: find it with the device search</translation>
    </message>
    <message>
        <source>记录标签：</source>
        <translation>Record tag:</translation>
    </message>
    <message>
        <source>记录文件的名字：{n} 为序号，{n:03} 为补足三位的序号，如 PT-{n:03}</source>
        <translation>The record file&apos;s name: {n} is the sequence number, {n:03} the same padded to three digits, e.g. PT-{n:03}</translation>
    </message>
    <message>
        <source>载入(&amp;L)…</source>
        <translation>&amp;Load…</translation>
    </message>
    <message>
        <source>保存(&amp;S)…</source>
        <translation>&amp;Save…</translation>
    </message>
    <message>
        <source>下一台(&amp;N)</source>
        <translation>&amp;Next</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>重试(&amp;R)</source>
        <translation>&amp;Retry</translation>
    </message>
    <message>
        <source>跳过(&amp;K)</source>
        <translation>S&amp;kip</translation>
    </message>
    <message>
        <source>结束本批(&amp;E)</source>
        <translation>&amp;End batch</translation>
    </message>
    <message>
        <source>多台监测正在使用串口，请等它结束</source>
        <translation>Bus polling is using the port; wait until it has ended</translation>
    </message>
</context>
<context>
    <name>Ui::BusWindow</name>
    <message>
        <source>多台监测</source>
        <translation>Bus polling</translation>
    </message>
    <message>
        <source>多台监测正在使用串口</source>
        <translation>Bus polling is using the port</translation>
    </message>
    <message>
        <source>尽快</source>
        <translation>As fast as possible</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1 次失败 / %2 次轮询</source>
        <translation>%1 failed of %2 polls</translation>
    </message>
    <message>
        <source>上次轮询正常</source>
        <translation>Last poll: Answer OK</translation>
    </message>
    <message>
        <source>上次轮询失败</source>
        <translation>Last poll failed</translation>
    </message>
    <message>
        <source>尚未轮询</source>
        <translation>Not polled yet</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>上次正常</source>
        <translation>Last good</translation>
    </message>
    <message>
        <source>失败率</source>
        <translation>Failures</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>上次原因</source>
        <translation>Last cause</translation>
    </message>
    <message>
        <source>地址(&amp;A)：</source>
        <translation>&amp;Addresses:</translation>
    </message>
    <message>
        <source>如 1-10,17</source>
        <translation>e.g. 1-10,17</translation>
    </message>
    <message>
        <source>要监测的地址：单个地址或范围，用逗号分开，如 1-10,17（1–255）</source>
        <translation>Addresses to watch: single addresses or ranges, separated by commas, e.g. 1-10,17 (1–255)</translation>
    </message>
    <message>
        <source>周期(&amp;Y)：</source>
        <translation>C&amp;ycle:</translation>
    </message>
    <message>
        <source>一轮轮询开始到下一轮开始的时间；“尽快”：线路允许多快就多快</source>
        <translation>Time from the start of one round of polls to the start of the next; “As fast as possible”: as fast as the line allows</translation>
    </message>
    <message>
        <source>开始监测(&amp;S)</source>
        <translation>&amp;Start polling</translation>
    </message>
    <message>
        <source>停止监测(&amp;T)</source>
        <translation>S&amp;top polling</translation>
    </message>
    <message>
        <source>记录文件轮换：</source>
        <translation>Log rotation:</translation>
    </message>
    <message>
        <source>不轮换</source>
        <translation>None</translation>
    </message>
    <message>
        <source>每天一个文件</source>
        <translation>A file a day</translation>
    </message>
    <message>
        <source>按大小</source>
        <translation>By size</translation>
    </message>
    <message>
        <source>文件超过此大小时换到下一个文件</source>
        <translation>Go on in the next file once a file would grow past this size</translation>
    </message>
    <message>
        <source>开始记录(&amp;L)…</source>
        <translation>Start &amp;logging…</translation>
    </message>
    <message>
        <source>停止记录(&amp;O)</source>
        <translation>St&amp;op logging</translation>
    </message>
    <message>
        <source>请输入要监测的地址，如 1-10,17</source>
        <translation>Enter the addresses to watch, e.g. 1-10,17</translation>
    </message>
    <message>
        <source>地址“%1”无效：应为 1–255 的地址或范围，如 1-10,17</source>
        <translation>Address “%1” is invalid: give addresses or ranges of 1–255, e.g. 1-10,17</translation>
    </message>
    <message>
        <source>请先在主窗口选择波特率和奇偶校验</source>
        <translation>Choose a baud rate and parity in the main window first</translation>
    </message>
    <message>
        <source>设备搜索正在使用串口</source>
        <translation>The device search is using the port</translation>
    </message>
    <message>
        <source>批量调试正在使用串口</source>
        <translation>The batch is using the port</translation>
    </message>
    <message>
        <source>多台监测需要独占串口：将关闭当前串口并停止监测。是否继续？</source>
        <translation>Bus polling needs the port to itself: the open port will be closed and polling stopped. Continue?</translation>
    </message>
    <message>
        <source>串口正忙，请稍后再试</source>
        <translation>The port is busy. Try again in a moment.</translation>
    </message>
    <message>
        <source>请先在主窗口选择通讯口</source>
        <translation>Choose a port in the main window first</translation>
    </message>
    <message>
        <source>多台监测-%1.csv</source>
        <translation>bus-polling-%1.csv</translation>
    </message>
    <message>
        <source>开始记录</source>
        <translation>Start logging</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>The folder does not exist: %1</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>Address %1</translation>
    </message>
    <message>
        <source>线路：%1，%2，%3（主窗口的设置）</source>
        <translation>Line: %1, %2, %3 (the main window’s settings)</translation>
    </message>
    <message>
        <source>未选择通讯口</source>
        <translation>No port chosen</translation>
    </message>
    <message>
        <source>%1 已断开（设备被拔出或已关闭），每轮重试打开；已轮询 %2 次</source>
        <translation>%1 is disconnected (unplugged or switched off); it is opened again each round; %2 polls so far</translation>
    </message>
    <message>
        <source>正在监测 %1 台设备，已轮询 %2 次</source>
        <translation>Watching %1 devices, %2 polls so far</translation>
    </message>
    <message>
        <source>已停止，共轮询 %1 次</source>
        <translation>Stopped after %1 polls</translation>
    </message>
    <message>
        <source>监测期间本窗口独占串口；主窗口的串口若已打开，会先询问再关闭。</source>
        <translation>While it watches the bus, this window has the port to itself; an open connection of the main window is closed after asking.</translation>
    </message>
    <message>
        <source>记录到 %1，%2，%3 行</source>
        <translation>Logging to %1, %2, %3 rows</translation>
    </message>
    <message>
        <source>已停止记录 %1，共 %2 行</source>
        <translation>Logging to %1 stopped, %2 rows</translation>
    </message>
    <message>
        <source>；写入失败：%1</source>
        <translation>; write failed: %1</translation>
    </message>
</context>
<context>
    <name>Ui::LineSettingsDialog</name>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>线路设置</source>
        <translation>Line settings</translation>
    </message>
    <message>
        <source>回波消除：</source>
        <translation>Echo removal:</translation>
    </message>
    <message>
        <source>两线制 RS-485 转换器若不消除回波，每个请求会先原样返回。开启：先读取并核对请求的回波，再读应答；自动：发现回波后对此连接开启；关闭：不读回波。设备搜索同样使用此设置。</source>
        <translation>A two-wire RS-485 adapter without echo suppression sends each request back first. On: the request&apos;s echo is read and checked before the answer; Automatic: on for the connection once an echo is found; Off: no echo is read. The device search uses this setting too.</translation>
    </message>
    <message>
        <source>当前连接：已检测到回波，回波消除已开启</source>
        <translation>This connection: an echo was found, echo removal is on</translation>
    </message>
</context>
<context>
    <name>Ui::NetworkPortDialog</name>
    <message>
        <source>网络串口</source>
        <translation>Network port</translation>
    </message>
    <message>
        <source>主机：</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>端口：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>类型：</source>
        <translation>Kind:</translation>
    </message>
    <message>
        <source>RTU over TCP（透传）</source>
        <translation>RTU over TCP (transparent)</translation>
    </message>
    <message>
        <source>Modbus TCP 网关</source>
        <translation>Modbus TCP gateway</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入主机地址</source>
        <translation>Enter the host&apos;s address</translation>
    </message>
    <message>
        <source>主机地址或端口无效</source>
        <translation>The host address or port is not valid</translation>
    </message>
    <message>
        <source>网络串口已达上限</source>
        <translation>No more network ports can be added</translation>
    </message>
</context>
<context>
    <name>Ui::QtToolkit</name>
    <message>
        <source>记录：%1，%2，%3 行</source>
        <translation>Logging: %1, %2, %3 rows</translation>
    </message>
    <message>
        <source>地址未选择</source>
        <translation>No address selected</translation>
    </message>
    <message>
        <source>Qarvel智能压力变送器调试软件</source>
        <translation>RS-485 Debugger</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>串口已经打开</source>
        <translation>The port is already open</translation>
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
        <source>打开串口失败：%1 不存在（设备未连接或已拔出）</source>
        <translation>Cannot open the port: %1 does not exist (the device is not connected or was pulled)</translation>
    </message>
    <message>
        <source>打开串口失败：无权访问 %1，请把用户加入 dialout 组并重新登录</source>
        <translation>Cannot open the port: no permission for %1. Add the user to the group dialout and log in again</translation>
    </message>
    <message>
        <source>打开串口失败：%1 正被其他程序占用</source>
        <translation>Cannot open the port: %1 is in use by another program</translation>
    </message>
    <message>
        <source>打开串口失败：%1 正被其他程序（%2）占用</source>
        <translation>Cannot open the port: %1 is in use by another program (%2)</translation>
    </message>
    <message>
        <source>串口已打开：%1，%2，%3</source>
        <translation>Port open: %1, %2 baud, parity %3</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>未写入 %1</source>
        <translation>Not written: %1</translation>
    </message>
    <message>
        <source>已写入 %1：应答已确认</source>
        <translation>Written: %1, confirmed by the answer</translation>
    </message>
    <message>
        <source>已广播 %1：广播无应答，无法确认</source>
        <translation>Broadcast: %1, not confirmed (a broadcast gets no answer)</translation>
    </message>
    <message>
        <source>写入 %1 未得到确认：%2</source>
        <translation>Writing %1 not confirmed: %2</translation>
    </message>
    <message>
        <source>轮询 %1，失败 %2</source>
        <translation>Polls %1, failed %2</translation>
    </message>
    <message>
        <source>%1 秒前</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1 分钟前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>%1 小时前</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <source>关闭串口失败</source>
        <translation>Cannot close the port</translation>
    </message>
    <message>
        <source>串口设备已断开（设备被拔出或已关闭），请检查设备后重新打开串口</source>
        <translation>The serial device was disconnected (unplugged or switched off). Check the device, then open the port again.</translation>
    </message>
    <message>
        <source>当前串口已经关闭，请重新轮询仪表</source>
        <translation>The port is closed. Open it and poll the transmitter again.</translation>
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
        <translation>Range outside −32768 to 32767</translation>
    </message>
    <message>
        <source>未选择小数点</source>
        <translation>No decimals selected</translation>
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
        <translation>The program is already running!</translation>
    </message>
    <message>
        <source>环境变量 %1 的值无效：应为 0 到 65535 的十进制数或 0x 开头的十六进制数。程序退出。</source>
        <translation>The environment variable %1 is invalid: it must be a decimal number from 0 to 65535 or a hexadecimal number starting with 0x. The program ends.</translation>
    </message>
    <message>
        <source>正常应答</source>
        <translation>Answer OK</translation>
    </message>
    <message>
        <source>已发送（广播，无应答）</source>
        <translation>Sent (broadcast, no answer)</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>应答不完整：收到 %1 字节</source>
        <translation>Short answer: %1 bytes</translation>
    </message>
    <message>
        <source>应答不完整：收到 %1 / %2 字节</source>
        <translation>Short answer: %1 of %2 bytes</translation>
    </message>
    <message>
        <source>回波缺失或不符</source>
        <translation>Echo missing or different</translation>
    </message>
    <message>
        <source>收到的是请求的回波（请开启回波消除）</source>
        <translation>The request&apos;s own echo came back (turn echo removal on)</translation>
    </message>
    <message>
        <source>回波缺失或不符：收到回波 %1 / %2 字节</source>
        <translation>Echo missing or different: %1 of %2 bytes of echo</translation>
    </message>
    <message>
        <source>%1（检测到回波，此连接已开启回波消除）</source>
        <translation>%1 (echo found: echo removal is on for this connection)</translation>
    </message>
    <message>
        <source>CRC 校验错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>其他从站应答</source>
        <translation>Answer from another slave</translation>
    </message>
    <message>
        <source>其他从站应答（地址 %1）</source>
        <translation>Answer from another slave (address %1)</translation>
    </message>
    <message>
        <source>功能码或回显不符</source>
        <translation>Wrong function code or echo</translation>
    </message>
    <message>
        <source>Modbus 异常 %1：%2 (%3)</source>
        <translation>Modbus exception %1: %2</translation>
    </message>
    <message>
        <source>Modbus 异常</source>
        <translation>Modbus exception</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>Short answer</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Send failed</translation>
    </message>
    <message>
        <source>串口已关闭或设备已断开</source>
        <translation>Port closed or device disconnected</translation>
    </message>
    <message>
        <source>未知结果</source>
        <translation>Unknown outcome</translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>slave device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>slave device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation>gateway target device failed to respond</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
    <message>
        <source>%1：地址 %2，%3，%4</source>
        <translation>%1: address %2, %3 baud, parity %4</translation>
    </message>
    <message>
        <source>尚未成功读取</source>
        <translation>Not read successfully yet</translation>
    </message>
    <message>
        <source>最后一次成功读取：%1</source>
        <translation>Last good read: %1</translation>
    </message>
    <message>
        <source>序号,时间,来源,线路,地址,功能码,请求,应答,耗时(ms),结果,结果代码,异常码</source>
        <translation>No.,Time,Origin,Line,Address,Function,Request,Answer,Duration (ms),Result,Result code,Exception code</translation>
    </message>
    <message>
        <source>%1  %2  地址 %3  功能 %4  %5  %6</source>
        <translation>%1  %2  addr %3  fn %4  %5  %6</translation>
    </message>
    <message>
        <source>发送: %1</source>
        <translation>Sent: %1</translation>
    </message>
    <message>
        <source>接收: %1</source>
        <translation>Recv: %1</translation>
    </message>
    <message>
        <source>轮询</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source>设备搜索</source>
        <translation>Device search</translation>
    </message>
    <message>
        <source>修改地址（广播）</source>
        <translation>Change address</translation>
    </message>
    <message>
        <source>仪表调零</source>
        <translation>Set zero</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>开始监测</source>
        <translation>Start polling</translation>
    </message>
    <message>
        <source>读数据</source>
        <translation>Read value</translation>
    </message>
    <message>
        <source>读小数点</source>
        <translation>Read decimals</translation>
    </message>
    <message>
        <source>读单位</source>
        <translation>Read unit</translation>
    </message>
    <message>
        <source>读取（通信设置）</source>
        <translation>Read comms</translation>
    </message>
    <message>
        <source>设置（通信设置）</source>
        <translation>Write comms</translation>
    </message>
    <message>
        <source>读取（仪表信息）</source>
        <translation>Read transmitter</translation>
    </message>
    <message>
        <source>设置（仪表信息）</source>
        <translation>Write transmitter</translation>
    </message>
    <message>
        <source>时间,数值,单位,状态</source>
        <translation>Time,Value,Unit,State</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>不是普通文件（设备、管道或套接字）</source>
        <translation>not a file (a device, a pipe or a socket)</translation>
    </message>
    <message>
        <source>文件过大（超过 %1 字节）</source>
        <translation>too large (over %1 bytes)</translation>
    </message>
    <message>
        <source>485调试软件 调试记录</source>
        <translation>RS-485 Debugger commissioning record</translation>
    </message>
    <message>
        <source>日期时间</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>程序版本</source>
        <translation>Program version</translation>
    </message>
    <message>
        <source>485调试软件 %1</source>
        <translation>RS-485 Debugger %1</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Serial line</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>奇偶校验</source>
        <translation>Parity</translation>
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
        <source>变送器设置</source>
        <translation>Transmitter settings</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>量程下限</source>
        <translation>Range low</translation>
    </message>
    <message>
        <source>量程上限</source>
        <translation>Range high</translation>
    </message>
    <message>
        <source>小数点</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>寄存器 %1 = %2，读取于 %3</source>
        <translation>register %1 = %2, read %3</translation>
    </message>
    <message>
        <source>寄存器 %1 = %2，写入于 %3</source>
        <translation>register %1 = %2, written %3</translation>
    </message>
    <message>
        <source>寄存器 %1 = %2，广播写入于 %3</source>
        <translation>register %1 = %2, broadcast %3</translation>
    </message>
    <message>
        <source>未知代码 %1</source>
        <translation>unknown code %1</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>Not read</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>最后读数</source>
        <translation>Last reading</translation>
    </message>
    <message>
        <source>原始值 %1，%2</source>
        <translation>raw %1, %2</translation>
    </message>
    <message>
        <source>溢出</source>
        <translation>Overflow</translation>
    </message>
    <message>
        <source>调零时间</source>
        <translation>Zeroed at</translation>
    </message>
    <message>
        <source>未调零</source>
        <translation>Not zeroed</translation>
    </message>
    <message>
        <source>调零前读数</source>
        <translation>Before zeroing</translation>
    </message>
    <message>
        <source>调零后读数</source>
        <translation>After zeroing</translation>
    </message>
    <message>
        <source>通讯统计</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>总次数</source>
        <translation>Exchanges</translation>
    </message>
    <message>
        <source>失败次数</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>批量调试</source>
        <translation>Batch commissioning</translation>
    </message>
    <message>
        <source>地址 %1，%2，%3</source>
        <translation>address %1, %2, %3</translation>
    </message>
    <message>
        <source>已核对</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>%1 无设备应答</source>
        <translation>Nobody answers at %1</translation>
    </message>
    <message>
        <source>%1 有不止一台设备应答，请只接入一台</source>
        <translation>More than one device answers at %1; connect only one</translation>
    </message>
    <message>
        <source>地址 %1（%2）已有设备应答，两台变送器不能共用一个地址</source>
        <translation>A device already answers at address %1 (%2); two transmitters cannot share an address</translation>
    </message>
    <message>
        <source>地址序列已超过 247</source>
        <translation>The address sequence has passed 247</translation>
    </message>
    <message>
        <source>回读不符：寄存器 %1 应为 %2，读到 %3</source>
        <translation>Read-back differs: register %1 should be %2, read %3</translation>
    </message>
    <message>
        <source>记录未写入：%1</source>
        <translation>Record not written: %1</translation>
    </message>
    <message>
        <source>%1 须在 %2 到 %3 之间（现为 %4）</source>
        <translation>%1 must be %2 to %3 (is %4)</translation>
    </message>
    <message>
        <source>%1 的值不可用：%2</source>
        <translation>%1 has a value that cannot be used: %2</translation>
    </message>
    <message>
        <source>标签格式 %1 不可用：须含 {n} 或 {n:03}，且不含 &lt; &gt; : &quot; / \ | ? * （问题在 %2）</source>
        <translation>Tag pattern %1 cannot be used: it needs {n} or {n:03} and none of &lt; &gt; : &quot; / \ | ? * (the problem is at %2)</translation>
    </message>
    <message>
        <source>%1 的类型不对：%2</source>
        <translation>%1 has the wrong type: %2</translation>
    </message>
    <message>
        <source>缺少 %1</source>
        <translation>%1 is missing</translation>
    </message>
    <message>
        <source>文件不是调试配置（JSON）</source>
        <translation>The file is not a commissioning profile (JSON)</translation>
    </message>
    <message>
        <source>已跳过：%1</source>
        <translation>Skipped: %1</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1失败：%2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Finding it</translation>
    </message>
    <message>
        <source>读取原设置</source>
        <translation>Reading its settings</translation>
    </message>
    <message>
        <source>写入单位、小数点和量程</source>
        <translation>Writing unit, decimals and range</translation>
    </message>
    <message>
        <source>写入地址和波特率</source>
        <translation>Writing address and baud rate</translation>
    </message>
    <message>
        <source>回读</source>
        <translation>Reading back</translation>
    </message>
    <message>
        <source>调零</source>
        <translation>Zeroing</translation>
    </message>
    <message>
        <source>写入记录</source>
        <translation>Writing the record</translation>
    </message>
</context>
<context>
    <name>Ui::SearchWindow</name>
    <message>
        <source>%1 次探测因回波失败：请在“工具 → 线路设置”中设置回波消除</source>
        <translation>%1 probes failed on the echo: set echo removal in “Tools → Line settings”</translation>
    </message>
    <message>
        <source>设备搜索</source>
        <translation>Device search</translation>
    </message>
    <message>
        <source>设备搜索正在使用串口</source>
        <translation>The device search is using the port</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>异常应答 (%1)</source>
        <translation>Exception (%1)</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>读取中…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>小数点</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>搜索范围</source>
        <translation>Search for</translation>
    </message>
    <message>
        <source>地址(&amp;A)：</source>
        <translation>&amp;Addresses:</translation>
    </message>
    <message>
        <source>如 1-10,17</source>
        <translation>e.g. 1-10,17</translation>
    </message>
    <message>
        <source>要试的地址：单个地址或范围，用逗号分开，如 1-10,17（1–255）</source>
        <translation>Addresses to try: single addresses or ranges, separated by commas, e.g. 1-10,17 (1–255)</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud rates:</translation>
    </message>
    <message>
        <source>校验：</source>
        <translation>Parities:</translation>
    </message>
    <message>
        <source>开始搜索(&amp;S)</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>请输入要搜索的地址，如 1-247</source>
        <translation>Enter the addresses to search, e.g. 1-247</translation>
    </message>
    <message>
        <source>地址“%1”无效：应为 1–255 的地址或范围，如 1-10,17</source>
        <translation>Address “%1” is invalid: give addresses or ranges of 1–255, e.g. 1-10,17</translation>
    </message>
    <message>
        <source>请至少选择一种波特率</source>
        <translation>Choose at least one baud rate</translation>
    </message>
    <message>
        <source>请至少选择一种校验方式</source>
        <translation>Choose at least one parity</translation>
    </message>
    <message>
        <source>搜索需要独占串口：将关闭当前串口并停止监测。是否继续？</source>
        <translation>The search needs the port to itself: the open port will be closed and polling stopped. Continue?</translation>
    </message>
    <message>
        <source>串口正忙，请稍后再试</source>
        <translation>The port is busy. Try again in a moment.</translation>
    </message>
    <message>
        <source>请先在主窗口选择通讯口</source>
        <translation>Choose a port in the main window first</translation>
    </message>
    <message>
        <source>正在取消…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>%1 已断开（设备被拔出或已关闭），搜索已停止。</source>
        <translation>%1 was disconnected (unplugged or switched off). The search has stopped.</translation>
    </message>
    <message>
        <source>无法打开 %1：串口不存在或被其他程序占用。</source>
        <translation>Cannot open %1: the port does not exist or another program is using it.</translation>
    </message>
    <message>
        <source>已试 %1 / %2 种组合，正在试 %3 %4，预计还需 %5</source>
        <translation>%1 of %2 combinations tried, trying %3 %4, about %5 left</translation>
    </message>
    <message>
        <source>已试 %1 / %2 种组合</source>
        <translation>%1 of %2 combinations tried</translation>
    </message>
    <message>
        <source>正在搜索 %1…已找到 %2 台设备</source>
        <translation>Searching %1… %2 found so far</translation>
    </message>
    <message>
        <source>将搜索 %1</source>
        <translation>Will search %1</translation>
    </message>
    <message>
        <source>正在搜索 %1</source>
        <translation>Searching %1</translation>
    </message>
    <message>
        <source>未选择通讯口</source>
        <translation>No port chosen</translation>
    </message>
    <message>
        <source>搜索期间本窗口独占串口；主窗口的串口若已打开，会先询问再关闭。</source>
        <translation>While searching, this window has the port to itself; an open port of the main window is closed after asking.</translation>
    </message>
    <message>
        <source>%1 已断开，搜索已停止</source>
        <translation>%1 disconnected, search stopped</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>无法打开 %1</source>
        <translation>Cannot open %1</translation>
    </message>
    <message>
        <source>搜索完成</source>
        <translation>Search complete</translation>
    </message>
    <message>
        <source>找到 %1 台设备，%2 次探测，用时 %3 秒</source>
        <translation>%1 found, %2 probes in %3 s</translation>
    </message>
    <message>
        <source>%1 种设置串口不支持，未搜索</source>
        <translation>%1 settings refused by the port, not searched</translation>
    </message>
    <message>
        <source>%1 处应答混乱（可能有两台设备地址相同）</source>
        <translation>%1 garbled (two devices at one address?)</translation>
    </message>
    <message>
        <source>请检查接线（A、B）和供电，或扩大搜索范围</source>
        <translation>Check the wiring (A, B) and the power, or widen the search</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>已按 地址 %1，%2，%3 打开串口</source>
        <translation>Port opened for address %1, %2, %3</translation>
    </message>
    <message>
        <source>未能打开串口</source>
        <translation>The port did not open</translation>
    </message>
    <message>
        <source>加入监测(&amp;M)</source>
        <translation>Add to bus &amp;polling</translation>
    </message>
    <message>
        <source>把选中的设备（未选时为全部）加入 工具 → 多台监测 的地址列表</source>
        <translation>Adds the selected devices (all of them when none is selected) to the list of Tools → Bus polling</translation>
    </message>
    <message>
        <source>多台监测正在使用串口</source>
        <translation>Bus polling is using the port</translation>
    </message>
    <message>
        <source>批量调试正在使用串口</source>
        <translation>The batch commissioning is using the port</translation>
    </message>
</context>
<context>
    <name>Ui::ToolWindows</name>
    <message>
        <source>开始记录</source>
        <translation>Start logging</translation>
    </message>
    <message>
        <source>监测记录-%1.csv</source>
        <translation>polling-%1.csv</translation>
    </message>
    <message>
        <source>不分文件</source>
        <translation>One file</translation>
    </message>
    <message>
        <source>每天一个文件</source>
        <translation>A file a day</translation>
    </message>
    <message>
        <source>每 10 MB 一个文件</source>
        <translation>A file per 10 MB</translation>
    </message>
    <message>
        <source>分文件：</source>
        <translation>Split into files:</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>导出调试记录</source>
        <translation>Export commissioning record</translation>
    </message>
    <message>
        <source>备注：</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>来源</source>
        <translation>Origin</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Addr</translation>
    </message>
    <message>
        <source>功能码</source>
        <translation>Func</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>耗时(ms)</source>
        <translation>Took (ms)</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>通讯记录</source>
        <translation>Traffic log</translation>
    </message>
    <message>
        <source>暂停(&amp;P)</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>清除(&amp;C)</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>仅显示失败(&amp;F)</source>
        <translation>&amp;Failures only</translation>
    </message>
    <message>
        <source>复制所选(&amp;Y)</source>
        <translation>Cop&amp;y selected</translation>
    </message>
    <message>
        <source>保存 CSV(&amp;S)…</source>
        <translation>&amp;Save CSV…</translation>
    </message>
    <message>
        <source>保存文本(&amp;T)…</source>
        <translation>Save &amp;text…</translation>
    </message>
    <message>
        <source>继续(&amp;P)</source>
        <translation>Resume (&amp;P)</translation>
    </message>
    <message>
        <source>共 %1 次，失败 %2 次</source>
        <translation>%1 exchanges, %2 failed</translation>
    </message>
    <message>
        <source>耗时 最短 %1 / 中位 %2 / 最长 %3 ms</source>
        <translation>time min %1 / median %2 / max %3 ms</translation>
    </message>
    <message>
        <source>（已暂停，显示暂停时的记录）</source>
        <translation>(paused: showing the exchanges up to the pause)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>保存 CSV</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>保存文本</source>
        <translation>Save text</translation>
    </message>
    <message>
        <source>通讯记录-%1.csv</source>
        <translation>traffic-log-%1.csv</translation>
    </message>
    <message>
        <source>通讯记录-%1.txt</source>
        <translation>traffic-log-%1.txt</translation>
    </message>
    <message>
        <source>文本 (*.txt)</source>
        <translation>Text (*.txt)</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>读数（%1）</source>
        <translation>Reading (%1)</translation>
    </message>
    <message>
        <source>趋势曲线</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>60 分钟</source>
        <translation>60 min</translation>
    </message>
    <message>
        <source>保存图片(&amp;I)…</source>
        <translation>Save &amp;image…</translation>
    </message>
    <message>
        <source>时间范围：</source>
        <translation>Span:</translation>
    </message>
    <message>
        <source>当前 %1    最小 %2    最大 %3    读取失败 %4 次</source>
        <translation>Current %1    Min %2    Max %3    Failed reads %4</translation>
    </message>
    <message>
        <source>当前 %1    最小 %2    最大 %3（%5 起）    读取失败 %4 次</source>
        <translation>Current %1    Min %2    Max %3 (since %5)    Failed reads %4</translation>
    </message>
    <message>
        <source>无法生成图片</source>
        <translation>Cannot make the picture</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save image</translation>
    </message>
    <message>
        <source>趋势曲线-%1.png</source>
        <translation>trend-%1.png</translation>
    </message>
    <message>
        <source>趋势曲线-%1.csv</source>
        <translation>trend-%1.csv</translation>
    </message>
    <message>
        <source>无法生成 PDF</source>
        <translation>Cannot make the PDF</translation>
    </message>
    <message>
        <source>调试记录-%1.pdf</source>
        <translation>commissioning-record-%1.pdf</translation>
    </message>
    <message>
        <source>485调试软件</source>
        <translation>RS-485 Debugger</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>%1（%2，未画出）</source>
        <translation>%1 (%2, not drawn)</translation>
    </message>
</context>
<context>
    <name>Ui::frmUser</name>
    <message>
        <source>开始记录(&amp;G)…</source>
        <translation>Start lo&amp;gging…</translation>
    </message>
    <message>
        <source>停止记录(&amp;G)</source>
        <translation>Stop lo&amp;gging</translation>
    </message>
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
        <translation>Transmitter comms</translation>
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
        <translation>Polling</translation>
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
        <translation>Transmitter</translation>
    </message>
    <message>
        <source>量程下限</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>量程上限</source>
        <translation>High</translation>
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
        <translation>Answer</translation>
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
        <source>关于 %1</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>通讯记录(&amp;L)…</source>
        <translation>Traffic &amp;log…</translation>
    </message>
    <message>
        <source>趋势曲线(&amp;R)…</source>
        <translation>T&amp;rend…</translation>
    </message>
    <message>
        <source>导出调试记录(&amp;E)…</source>
        <translation>&amp;Export commissioning record…</translation>
    </message>
    <message>
        <source>设备搜索(&amp;S)…</source>
        <translation>Device &amp;search…</translation>
    </message>
    <message>
        <source>批量调试(&amp;B)…</source>
        <translation>&amp;Batch commissioning…</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>刷新串口列表(&amp;P)</source>
        <translation>Refresh &amp;port list</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;版本 %2&lt;br&gt;提交 %3&lt;br&gt;构建日期 %4&lt;br&gt;Qt %5&lt;/p&gt;&lt;p&gt;许可证：MIT&lt;br&gt;版权所有 © 2026 rs485-debugger 的作者&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Version %2&lt;br&gt;Commit %3&lt;br&gt;Built on %4&lt;br&gt;Qt %5&lt;/p&gt;&lt;p&gt;Licence: MIT&lt;br&gt;Copyright © 2026 the rs485-debugger authors&lt;/p&gt;</translation>
    </message>
    <message>
        <source>线路设置(&amp;I)…</source>
        <translation>L&amp;ine settings…</translation>
    </message>
    <message>
        <source>网络串口(&amp;N)…</source>
        <translation>&amp;Network port…</translation>
    </message>
    <message>
        <source>多台监测(&amp;M)…</source>
        <translation>Bus p&amp;olling…</translation>
    </message>
</context>
</TS>
