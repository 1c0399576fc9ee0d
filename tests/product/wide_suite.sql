-- The tables of the suite as another of its programs might have made them: columns in another
-- order, text columns wider than those of prodmaster, extra columns with defaults (one of them
-- NOT NULL), and rows whose codes and names are longer than the widths of prodmaster. Text is
-- written as UTF-8 here: run it through `iconv -f UTF-8 -t CP950` before isql-fb (the
-- database has character set NONE and stores Big5 bytes), or with runScript, which encodes.
-- Statements end with a semicolon, and no comment holds one.

CREATE TABLE PROD_HIITEM (
    GRP_ORDER       INTEGER DEFAULT 0 NOT NULL,
    TOP_ITEMID      VARCHAR(12),
    PD_GRPNAME      VARCHAR(60),
    PD_GRPID        VARCHAR(12) NOT NULL,
    CONSTRAINT PK_PROD_HIITEM PRIMARY KEY (PD_GRPID)
);

CREATE TABLE PROD_ITEM (
    PD_GRPID        VARCHAR(12),
    PD_ITEMNAME     VARCHAR(60),
    ITEM_MEMO       VARCHAR(40) DEFAULT 'suite',
    PD_ITEMID       VARCHAR(12) NOT NULL,
    CONSTRAINT PK_PROD_ITEM PRIMARY KEY (PD_ITEMID)
);

CREATE TABLE PRODUCT (
    STORE_NO        INTEGER DEFAULT 1 NOT NULL,
    LAST_UPD        TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    COLD_PACKQTY    DOUBLE PRECISION,
    GIVE_QTY2       DOUBLE PRECISION,
    BRK_YN          VARCHAR(3),
    HCOST_YN        VARCHAR(3),
    ADV_MON_DIS_YN  VARCHAR(3),
    ADV_MON_DIS     DOUBLE PRECISION,
    BUY_G           DOUBLE PRECISION,
    BUY_Q           DOUBLE PRECISION,
    LIMIT_DAY       DOUBLE PRECISION,
    P_LOWQTY        DOUBLE PRECISION,
    LOWER_PRICE     DOUBLE PRECISION,
    STK_PRN         VARCHAR(3),
    P_LTCOST        DOUBLE PRECISION,
    PR_VALUE        DOUBLE PRECISION,
    POINT_YN        VARCHAR(3),
    TAX_ITEM_NAME   VARCHAR(36),
    TAX_ITEM_NO     VARCHAR(12),
    RENDER          VARCHAR(24),
    AUTHOR          VARCHAR(60),
    PUBLISHER       VARCHAR(60),
    E_NAME          VARCHAR(240),
    DEF_PROFIT      DOUBLE PRECISION,
    HEA_TAX         DOUBLE PRECISION,
    PROVIDER_NAME2  VARCHAR(60),
    PROVIDER_ID2    VARCHAR(12),
    P_VALUE         DOUBLE PRECISION,
    ERN_RATE        DOUBLE PRECISION,
    DE_RATE         DOUBLE PRECISION,
    SEND_YN         VARCHAR(3),
    FREE_TAX        DOUBLE PRECISION,
    LEND_QTY        DOUBLE PRECISION,
    PUT_Y           DOUBLE PRECISION,
    PUT_X           DOUBLE PRECISION,
    PUT_FACE        DOUBLE PRECISION,
    ADD_COST        DOUBLE PRECISION,
    NET_COST        DOUBLE PRECISION,
    P_PRICE2        DOUBLE PRECISION,
    N_PRICE         DOUBLE PRECISION,
    WEB_SHOW        VARCHAR(3),
    HEAD_NO         VARCHAR(24),
    U_DIS           DOUBLE PRECISION,
    MEM_DISCOUNT    VARCHAR(3),
    P_PU2           VARCHAR(3),
    PRN_CODE_YN     VARCHAR(3),
    CHG_TIME        VARCHAR(12),
    P_PU            VARCHAR(3),
    PUT_ID          VARCHAR(12),
    END_DATE        VARCHAR(12),
    INI_DATE        VARCHAR(12),
    MS              VARCHAR(3),
    BUY_CLASS       VARCHAR(12),
    TAX_KIND        VARCHAR(12),
    CHG_USER        VARCHAR(12),
    CHG_DATE        VARCHAR(12),
    SHOW_QTY        VARCHAR(7),
    MAKE_POINT      INTEGER,
    BILL_CLASS      VARCHAR(3),
    PT_CLASS        VARCHAR(4),
    ABC             VARCHAR(7),
    NEAR_SALDATE    VARCHAR(12),
    NEAR_INDATE     VARCHAR(12),
    BEFORE_QTY      DOUBLE PRECISION,
    SAFE_QTY        INTEGER,
    SAFE_DAY        INTEGER,
    DESCRIPTION     VARCHAR(240),
    PHOTO_PATH      VARCHAR(240),
    CR_DATE         VARCHAR(12),
    PD_CLASSNAME    VARCHAR(12),
    PD_CLASSID      VARCHAR(7),
    PD_ITEMNAME     VARCHAR(24),
    PD_ITEMID       VARCHAR(12),
    MID_ITEMID      VARCHAR(12),
    HI_ITEMID       VARCHAR(12),
    FLAG            VARCHAR(12),
    DEL_FLAG        VARCHAR(7),
    IN_TAG          INTEGER,
    MAVG_COST       DOUBLE PRECISION,
    AVG_COST        DOUBLE PRECISION,
    FIRST_COST      DOUBLE PRECISION,
    STOCK_QTY       VARCHAR(7),
    SAL_PACK        VARCHAR(12),
    IN_PACK         VARCHAR(12),
    PUT_IT          VARCHAR(12),
    PACK2_BARCODE   VARCHAR(24),
    PACK2           VARCHAR(12),
    PACK2_QTY       DOUBLE PRECISION,
    PACK1_BARCODE   VARCHAR(24),
    PACK1           VARCHAR(12),
    PACK1_QTY       DOUBLE PRECISION,
    PROD_ID2        VARCHAR(24),
    PROD_SNAME      VARCHAR(24),
    PROD_SCALE      VARCHAR(36),
    PROVIDER_NAME   VARCHAR(60),
    PROVIDER_ID     VARCHAR(12),
    CR_PRICE        DOUBLE PRECISION,
    P_PRICE         DOUBLE PRECISION,
    VIP_PRICE       DOUBLE PRECISION,
    PSALE_PRICE     DOUBLE PRECISION,
    SALE_PRICE      DOUBLE PRECISION,
    STD_COST        DOUBLE PRECISION,
    NOW_QTY         DOUBLE PRECISION,
    SAL_TAG         INTEGER,
    UNITNAME        VARCHAR(12),
    PROD_NAME       VARCHAR(60),
    PROD_BARCODE    VARCHAR(24),
    PROD_ID         VARCHAR(24) NOT NULL,
    PROD_MEMO       VARCHAR(100) DEFAULT '無',
    CONSTRAINT PK_PRODUCT PRIMARY KEY (PROD_ID)
);

CREATE TABLE PROVIDER (
    PROVIDER_NAME   VARCHAR(60),
    PROVIDER_ID     VARCHAR(12) NOT NULL,
    PROVIDER_TEL    VARCHAR(20) DEFAULT '',
    PROVIDER_SNAME  VARCHAR(24),
    CONSTRAINT PK_PROVIDER PRIMARY KEY (PROVIDER_ID)
);

CREATE TABLE PROD_UNIT (
    UNITNAME        VARCHAR(12),
    UNIT_ID         VARCHAR(12) NOT NULL,
    CONSTRAINT PK_PROD_UNIT PRIMARY KEY (UNIT_ID)
);

CREATE TABLE PROD_SALE (
    SAL_BARCODE     VARCHAR(24),
    PROD_ID         VARCHAR(24),
    SAL_NAME        VARCHAR(60)
);

-- A group code of 11 characters and a name of 55 bytes (27 Chinese characters and a letter)
INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME) VALUES ('GRP00000011', '進口零食餅乾糖果巧克力堅果果乾蜜餞禮盒組合商品類別名稱A');
INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, TOP_ITEMID) VALUES ('1', '食品', '0');
INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) VALUES ('CAT00000011', '進口巧克力與糖果禮盒綜合類別名稱超過二十五字元測試用', 'GRP00000011');
INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) VALUES ('A01', '飲料', '1');
-- A code of 23 characters, a name of 56 bytes, a PACKAGE of 35 characters, a barcode of 22
INSERT INTO PRODUCT (PROD_ID, PROD_NAME, PROD_SCALE, PROD_BARCODE, UNITNAME, STD_COST, SALE_PRICE, FLAG, PD_ITEMID, E_NAME)
  VALUES ('PRD-0000-0000-0000-0023', '比利時進口頂級黑巧克力綜合禮盒裝附提袋與賀卡限量版本含裝', '12 PCS x 24 BOX / CARTON 35 CHARS..', '4712345678901234567890', 'PKG', 120, 199, '商品', 'CAT00000011',
          'Imported Belgian dark chocolate assortment gift box with carry bag and greeting card, limited edition, two hundred and ten characters of description to go past the two hundred of prodmaster own schema ..');
INSERT INTO PRODUCT (PROD_ID, PROD_NAME, PROD_SCALE, PROD_BARCODE, UNITNAME, STD_COST, FLAG, PD_ITEMID)
  VALUES ('P001', '紅茶', '600ML', '1111', 'PCS', 10, '商品', 'A01');
INSERT INTO PROD_UNIT (UNIT_ID, UNITNAME) VALUES ('PCS', '個');
INSERT INTO PROD_UNIT (UNIT_ID, UNITNAME) VALUES ('PKG', '包');
INSERT INTO PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) VALUES ('S00000000011', '進口商', '比利時巧克力進口貿易股份有限公司台北分公司');
